"""MkDocs hooks of the documentation site.

- Pages that are still being written elsewhere (PAGES_IN_PROGRESS) stay in the nav and in
  links; until the file exists, its nav entry is left out and a link to it is shown as
  plain text, so the strict build does not fail on them.
- The API reference is read by mkdocstrings from the type stubs: the stub file is laid out
  as a package (build/api-stubs/kiv_dsl/__init__.pyi) because the documentation loader
  finds stubs only inside packages.
- The JSON Schemas of src/kiv_dsl/schemas are published under schemas/ so that pages can
  link to them.
"""

from __future__ import annotations

import re
import shutil
from pathlib import Path

from mkdocs.plugins import event_priority
from mkdocs.structure.files import File

ROOT = Path(__file__).resolve().parents[2]
STUB = ROOT / "src" / "python" / "kiv_dsl.pyi"
STUB_PACKAGE = ROOT / "build" / "api-stubs" / "kiv_dsl"
SCHEMAS = ROOT / "src" / "kiv_dsl" / "schemas"
PAGES_IN_PROGRESS = {"editors.md", "diagrams.md", "distributed.md"}


def _missing_pages(docs_dir: Path) -> set[str]:
    return {page for page in PAGES_IN_PROGRESS if not (docs_dir / page).exists()}


def _without(nav, missing: set[str]):
    kept = []
    for entry in nav:
        if isinstance(entry, dict):
            (title, value), = entry.items()
            if isinstance(value, list):
                value = _without(value, missing)
                if value:
                    kept.append({title: value})
            elif value not in missing:
                kept.append(entry)
        elif entry not in missing:
            kept.append(entry)
    return kept


# Before the plugins' own configuration: mkdocstrings looks for the stub package then.
@event_priority(100)
def on_config(config):
    missing = _missing_pages(Path(config["docs_dir"]))
    if config.get("nav") and missing:
        config["nav"] = _without(config["nav"], missing)
    STUB_PACKAGE.mkdir(parents=True, exist_ok=True)
    (STUB_PACKAGE / "__init__.py").write_text("", encoding="utf-8")
    shutil.copyfile(STUB, STUB_PACKAGE / "__init__.pyi")
    return config


def on_files(files, config):
    for schema in sorted(SCHEMAS.glob("*.schema.json")):
        files.append(File(f"schemas/{schema.name}", str(SCHEMAS.parent), config["site_dir"],
                          config["use_directory_urls"]))
    return files


_LINK = re.compile(r"\[([^\]]+)\]\(((?:\.\./)*)([\w-]+\.md)(#[\w-]*)?\)")


def on_page_markdown(markdown, page, config, files):
    missing = _missing_pages(Path(config["docs_dir"]))
    if not missing:
        return markdown
    return _LINK.sub(lambda m: m.group(1) if m.group(3) in missing and not m.group(2).count("/") > 1 else m.group(0),
                     markdown)
