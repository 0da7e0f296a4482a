"""MkDocs hooks of the documentation site.

- The API reference is read by mkdocstrings from the type stubs: the stub file is laid out
  as a package (build/api-stubs/kiv_dsl/__init__.pyi) because the documentation loader
  finds stubs only inside packages.
- The JSON Schemas of src/kiv_dsl/schemas are published under schemas/ so that pages can
  link to them.
"""

from __future__ import annotations

import shutil
from pathlib import Path

from mkdocs.plugins import event_priority
from mkdocs.structure.files import File

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "src" / "python" / "kiv_dsl.pyi"
STUB_PACKAGE = ROOT / "build" / "api-stubs" / "kiv_dsl"
SCHEMAS = ROOT / "src" / "kiv_dsl" / "schemas"


# Before the plugins' own configuration: mkdocstrings looks for the stub package then.
@event_priority(100)
def on_config(config):
    STUB_PACKAGE.mkdir(parents=True, exist_ok=True)
    (STUB_PACKAGE / "__init__.py").write_text("", encoding="utf-8")
    shutil.copyfile(STUB, STUB_PACKAGE / "__init__.pyi")
    return config


def on_files(files, config):
    for schema in sorted(SCHEMAS.glob("*.schema.json")):
        files.append(File(f"schemas/{schema.name}", str(SCHEMAS.parent), config["site_dir"],
                          config["use_directory_urls"]))
    return files

