"""`kiv docs`: a static documentation site of the model."""

from __future__ import annotations

import click

from kiv.errors import InputError


@click.command(short_help="Write a static HTML documentation site of the model.")
@click.argument("paths", nargs=-1, type=click.Path(exists=True, allow_dash=True))
@click.option("-o", "--output", "output_dir", required=True, type=click.Path(file_okay=False))
def docs(paths, output_dir):
    """Write the documentation site of the model of PATHS into a folder."""
    raise InputError("documentation sites are not available yet")
