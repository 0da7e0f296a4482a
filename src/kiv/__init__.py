"""The `kiv` command line: checks, formats, evaluates and exports KIV models, and runs the
pack, authority and registry functions of kiv_dsl over files. Entry point: kiv.cli:main."""

from kiv_dsl import __version__

__all__ = ["__version__"]
