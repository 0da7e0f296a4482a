"""`kiv fmt`: rewrite model files in their canonical layout, or with --check / --diff say
which would change. Options come from the command line, else from `[tool.kiv.format]` of
the nearest pyproject.toml or `[format]` of a kiv.toml, else the formatter's defaults."""

from __future__ import annotations

import difflib
import os
import sys
import tomllib
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass

import click
from kiv_dsl import check_format, format_source

from kiv import output
from kiv.errors import CLEAN, FINDINGS, INPUT_ERROR, InputError
from kiv.sources import STDIN, default_jobs, describe_os_error, model_files, read_bytes, write_atomic

DEFAULTS = {"indent": 4, "tabs": False, "sort-imports": True}
MAX_INDENT = 64


@dataclass(frozen=True)
class Layout:
    indent: int
    tabs: bool
    sort_imports: bool

    def format(self, text: str) -> str:
        return format_source(text, indent_width=self.indent, use_tabs=self.tabs, sort_imports=self.sort_imports)

    def is_formatted(self, text: str) -> bool:
        if self.sort_imports:
            return check_format(text, indent_width=self.indent, use_tabs=self.tabs)
        return self.format(text) == text


# ---- Configuration files ---------------------------------------------------------------------

def _table(path: str, keys: tuple[str, ...]) -> dict | None:
    try:
        with open(path, "rb") as file:
            document = tomllib.load(file)
    except FileNotFoundError:
        return None
    except OSError as error:
        raise InputError(f"cannot read '{path}': {describe_os_error(error)}") from None
    except (tomllib.TOMLDecodeError, UnicodeDecodeError, RecursionError) as error:
        raise InputError(f"'{path}' is not valid TOML: {error}") from None
    table = document
    for key in keys:
        table = table.get(key) if isinstance(table, dict) else None
    if table is not None and not isinstance(table, dict):
        raise InputError(f"'{path}': [{'.'.join(keys)}] is not a table")
    return table


def find_settings(start: str) -> tuple[dict, str | None]:
    """The format table nearest to `start` (a folder): in each folder from there up to the
    root, a kiv.toml with [format] wins over a pyproject.toml with [tool.kiv.format]."""
    folder = os.path.abspath(start)
    while True:
        for name, keys in (("kiv.toml", ("format",)), ("pyproject.toml", ("tool", "kiv", "format"))):
            path = os.path.join(folder, name)
            table = _table(path, keys)
            if table is not None:
                return table, f"{path} [{'.'.join(keys)}]"
        parent = os.path.dirname(folder)
        if parent == folder:
            return {}, None
        folder = parent


def check_settings(table: dict, where: str) -> dict:
    unknown = sorted(set(table) - set(DEFAULTS))
    if unknown:
        raise InputError(f"{where}: unknown key '{unknown[0]}' (known: {', '.join(sorted(DEFAULTS))})")
    indent = table.get("indent", DEFAULTS["indent"])
    if isinstance(indent, bool) or not isinstance(indent, int) or not 1 <= indent <= MAX_INDENT:
        raise InputError(f"{where}: 'indent' must be a whole number from 1 to {MAX_INDENT}")
    for key in ("tabs", "sort-imports"):
        if key in table and not isinstance(table[key], bool):
            raise InputError(f"{where}: '{key}' must be true or false")
    return table


def settings_folder(paths: list[str]) -> str:
    folders = [os.path.abspath(path if os.path.isdir(path) else os.path.dirname(path) or ".")
               for path in paths if path != STDIN]
    if not folders:
        return os.getcwd()
    try:
        return os.path.commonpath(folders)
    except ValueError:
        return folders[0]


def layout_for(paths: list[str], indent: int | None, tabs: bool | None, sort_imports: bool | None) -> Layout:
    table, where = find_settings(settings_folder(paths))
    settings = {**DEFAULTS, **(check_settings(table, where) if where else {})}
    return Layout(indent=settings["indent"] if indent is None else indent,
                  tabs=settings["tabs"] if tabs is None else tabs,
                  sort_imports=settings["sort-imports"] if sort_imports is None else sort_imports)


# ---- One file --------------------------------------------------------------------------------

@dataclass
class Outcome:
    path: str
    status: str  # "unchanged", "reformatted", "would_reformat" or "error"
    error: dict | None = None
    diff: str = ""


def problem(path: str, code: str, message: str, line: int = 1, column: int = 1) -> dict:
    return {"path": path, "line": line, "column": column, "severity": "error", "code": code, "message": message}


def unified_diff(path: str, before: str, after: str) -> str:
    lines = []
    for line in difflib.unified_diff(before.splitlines(keepends=True), after.splitlines(keepends=True),
                                     fromfile=f"{path} (original)", tofile=f"{path} (formatted)"):
        lines.append(line if line.endswith("\n") else line + "\n\\ No newline at end of file\n")
    return "".join(lines)


def format_one(path: str, data: bytes, layout: Layout, mode: str) -> tuple[Outcome, str | None]:
    """What formatting does to one file's bytes: its outcome, and the new text when the
    file is to be written."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        column = len(data[data.rfind(b"\n", 0, error.start) + 1:error.start].decode("utf-8", "replace")) + 1
        return Outcome(path, "error", problem(path, "invalid_utf8", "File is not valid UTF-8", line, column)), None
    try:
        if mode == "check":
            return Outcome(path, "unchanged" if layout.is_formatted(text) else "would_reformat"), None
        formatted = layout.format(text)
    except ValueError as error:
        line, column = getattr(error, "line", None) or 1, getattr(error, "column", None) or 1
        code = getattr(error, "code", None) or "format_error"
        message = getattr(error, "message", None) or str(error)
        return Outcome(path, "error", problem(path, code, message, line, column)), None
    if formatted == text:
        return Outcome(path, "unchanged"), None
    if mode == "diff":
        return Outcome(path, "would_reformat", diff=unified_diff(path, text, formatted)), None
    return Outcome(path, "reformatted"), formatted


def format_file(path: str, layout: Layout, mode: str) -> Outcome:
    """Formats one file on disk (in place in write mode) and says what happened."""
    try:
        data = read_bytes(path)
    except OSError as error:
        return Outcome(path, "error", problem(path, "io_error", describe_os_error(error)))
    outcome, formatted = format_one(path, data, layout, mode)
    if formatted is not None:
        try:
            write_atomic(path, formatted.encode("utf-8"))
        except OSError as error:
            return Outcome(path, "error", problem(path, "io_error", f"cannot write: {describe_os_error(error)}"))
    return outcome


# ---- The command -----------------------------------------------------------------------------

def report_problem(printer: output.Printer, error: dict) -> None:
    printer.line(f"{error['path']}:{error['line']}:{error['column']}: ", ("error", "bold red"),
                 f"[{error['code']}]: {error['message']}")


def summary(outcomes: list[Outcome], mode: str) -> str:
    counts = {status: sum(1 for o in outcomes if o.status == status)
              for status in ("unchanged", "reformatted", "would_reformat", "error")}
    parts = []
    if counts["reformatted"]:
        parts.append(f"{output.plural(counts['reformatted'], 'file')} reformatted")
    if counts["would_reformat"]:
        parts.append(f"{output.plural(counts['would_reformat'], 'file')} would be reformatted")
    if counts["unchanged"] or not parts:
        parts.append(f"{output.plural(counts['unchanged'], 'file')} "
                     f"{'already formatted' if mode != 'write' else 'left unchanged'}")
    if counts["error"]:
        parts.append(f"{output.plural(counts['error'], 'file')} could not be formatted")
    return ", ".join(parts)


def format_stdin(layout: Layout, mode: str, output_format: str, name: str) -> int:
    data = read_bytes(STDIN)
    outcome, formatted = format_one(name, data, layout, mode)
    if outcome.error:
        report_problem(output.stderr(), outcome.error)
        return INPUT_ERROR
    if output_format == "json":
        output.write_json(outcome_record(outcome, formatted))
    elif mode == "diff":
        output.write_text(sys.stdout, outcome.diff)
    elif mode == "write":
        # Unchanged input is echoed as it came, so a pipe always gets the whole model.
        output.write_text(sys.stdout, formatted if formatted is not None else data.decode("utf-8"))
    return FINDINGS if outcome.status == "would_reformat" else CLEAN


def outcome_record(outcome: Outcome, formatted: str | None = None) -> dict:
    record: dict = {"path": outcome.path, "status": outcome.status}
    if outcome.error:
        record["error"] = outcome.error
    if outcome.diff:
        record["diff"] = outcome.diff
    if formatted is not None:
        record["formatted"] = formatted
    return record


@click.command(short_help="Rewrite models in their canonical layout, or --check / --diff.")
@click.argument("paths", nargs=-1, type=click.Path(exists=True, allow_dash=True))
@click.option("--check", "check_only", is_flag=True, help="Change nothing; list the files that would change (exit 1).")
@click.option("--diff", "show_diff", is_flag=True, help="Change nothing; print unified diffs (exit 1 if any).")
@click.option("--indent", type=click.IntRange(1, MAX_INDENT), help="Spaces per indent level [default: 4].")
@click.option("--tabs/--spaces", default=None, help="Indent with tabs instead of spaces.")
@click.option("--sort-imports/--no-sort-imports", default=None, help="Sort imports [default: sort].")
@click.option("--format", "output_format", type=click.Choice(["text", "json"]), default="text", show_default=True,
              help="How to report what was done.")
@click.option("--stdin-filename", default="<stdin>", show_default=True,
              help="The name reports give to a model read from standard input.")
@click.option("-j", "--jobs", type=click.IntRange(min=1), metavar="N",
              help="Format N files at a time [default: one per processor].")
def fmt(paths, check_only, show_diff, indent, tabs, sort_imports, output_format, stdin_filename, jobs):
    """Rewrite the models in PATHS (files and folders; the current folder when none is
    given) in their canonical layout. "-" formats standard input to standard output.

    Files are replaced atomically and keep their mode; a file that is already formatted is
    not written, and one that does not parse or is not UTF-8 is reported and left as it is.
    Options come from the command line, else from [tool.kiv.format] of the nearest
    pyproject.toml or [format] of a kiv.toml (keys: indent, tabs, sort-imports).

    Exit status: 0 done (or nothing to change), 1 with --check/--diff when a file would
    change, 2 when a file could not be read or formatted.

    \b
    Examples:
      kiv fmt models/
      kiv fmt --check .
      kiv fmt --diff models/order.kiv
      kiv fmt --indent 2 - < order.kiv
    """
    mode = "diff" if show_diff else "check" if check_only else "write"
    paths = list(paths) or ["."]
    layout = layout_for(paths, indent, tabs, sort_imports)
    if STDIN in paths:
        if len(paths) > 1:
            raise click.UsageError("'-' cannot be combined with other paths")
        return format_stdin(layout, mode, output_format, stdin_filename)

    files = model_files(paths)
    if not files:
        raise InputError(f"no model files (*.kiv) in {', '.join(repr(p) for p in paths)}")
    printer = output.stdout()
    problems = output.stderr()
    outcomes: list[Outcome] = []
    # The formatter runs without the GIL, so files are formatted side by side; they are
    # reported in the order of `files` whatever order they finish in. On Ctrl-C the files
    # not yet started are left alone.
    pool = ThreadPoolExecutor(max_workers=min(jobs or default_jobs(), len(files)))
    try:
        with output.progress(len(files), "Formatting") as bar:
            for outcome in pool.map(lambda path: format_file(path, layout, mode), files):
                outcomes.append(outcome)
                bar.advance()
                if output_format == "json":
                    continue
                if outcome.error:
                    report_problem(problems, outcome.error)
                elif outcome.status == "reformatted":
                    printer.line("reformatted ", (outcome.path, "bold"))
                elif outcome.status == "would_reformat":
                    if mode == "diff":
                        printer.write(outcome.diff)
                    else:
                        printer.line("would reformat ", (outcome.path, "bold"))
    finally:
        pool.shutdown(wait=True, cancel_futures=True)

    if output_format == "json":
        output.write_json({"version": 1, "files": [outcome_record(o) for o in outcomes],
                           "summary": {status: sum(1 for o in outcomes if o.status == status)
                                       for status in ("unchanged", "reformatted", "would_reformat", "error")}})
    else:
        (problems if mode == "diff" else printer).line(summary(outcomes, mode))
    if any(o.status == "error" for o in outcomes):
        return INPUT_ERROR
    return FINDINGS if any(o.status == "would_reformat" for o in outcomes) else CLEAN
