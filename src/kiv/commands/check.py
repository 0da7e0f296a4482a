"""`kiv check`: load the workspace of the given paths and report every diagnostic, with the
vocabulary of a semantic pack when one is given."""

from __future__ import annotations

import click
from kiv_dsl import Workspace

from kiv import __version__, output
from kiv.errors import CLEAN, FINDINGS, INPUT_ERROR, InputError
from kiv.sources import STDIN, UNREADABLE_CODES, load_workspace, read_json_text


def vocabulary_diagnostics(workspace, pack: str, pack_options: str | None) -> list:
    if not hasattr(Workspace, "check_vocabulary"):
        raise InputError("--pack needs Workspace.check_vocabulary, which this build of kiv_dsl does not have")
    pack_json = read_json_text(pack, "pack")
    try:
        return workspace.check_vocabulary(pack_json, pack_options)
    except ValueError as error:
        raise InputError(f"'{pack}': {error}") from None


def estate_diagnostics(paths, registry, pack, pack_options, scheduler) -> tuple[list, int]:
    """The diagnostics of every PATH checked as a workspace on the cluster, and the number
    of files."""
    from kiv.distributed import check_estate, connect
    from kiv.distributed.cluster import ClusterUnavailable

    if STDIN in paths:
        raise click.UsageError("'-' cannot be checked on a cluster")
    pack_json = read_json_text(pack, "pack") if pack is not None else None
    try:
        with connect(scheduler) as client:
            result = check_estate(list(paths) or ["."], client, registry, pack_json, pack_options)
    except ClusterUnavailable as error:
        raise InputError(str(error)) from None
    except ValueError as error:  # the pack or its options, as the workers read them
        raise InputError(f"'{pack}': {error}") from None
    if not result.files and not result.diagnostics:
        raise InputError(f"no model files (*.kiv) in {', '.join(repr(p) for p in paths or ['.'])}")
    return sorted(result.diagnostics, key=output.sort_key), result.files


def exit_code(diagnostics) -> int:
    if any(d.code in UNREADABLE_CODES for d in diagnostics):
        return INPUT_ERROR
    return FINDINGS if any(d.severity == "error" for d in diagnostics) else CLEAN


@click.command(short_help="Report every problem of the models (text, JSON or SARIF).")
@click.argument("paths", nargs=-1, type=click.Path(exists=True, allow_dash=True))
@click.option("--format", "output_format", type=click.Choice(["text", "json", "sarif"]), default="text",
              show_default=True, help="How to print the findings.")
@click.option("--registry", type=click.Path(exists=True, dir_okay=False),
              help="Namespace registry to use instead of the discovered .kiv-registry.toml.")
@click.option("--pack", type=click.Path(exists=True, dir_okay=False),
              help="Semantic pack (JSON) whose vocabulary the declarations must use.")
@click.option("--pack-options", metavar="JSON", help="Options of the vocabulary check, as JSON.")
@click.option("--stdin-filename", default="<stdin>", show_default=True,
              help="The name diagnostics give to a model read from standard input.")
@click.option("-j", "--jobs", type=click.IntRange(min=1), metavar="N",
              help="Read and parse the files on N threads [default: one per processor].")
@click.option("--scheduler", metavar="ADDRESS",
              help="Check each PATH as a workspace of its own on the Dask cluster of this scheduler.")
def check(paths, output_format, registry, pack, pack_options, stdin_filename, jobs, scheduler):
    """Report every problem of the models in PATHS (files and folders; "-" reads standard
    input; the current folder when none is given).

    Diagnostics are printed as `path:line:column: severity[code]: message`, sorted by path
    and position, then a one-line summary. Exit status: 0 when there is no error, 1 when
    there are errors, 2 when input could not be read.

    \b
    Examples:
      kiv check models/
      kiv check --format sarif . > kiv.sarif
      kiv check --pack sales-pack.json models/
      cat order.kiv | kiv check - --stdin-filename models/order.kiv
      kiv check --scheduler tcp://scheduler:8786 estate/*/

    With --scheduler (the `dask` extra), each PATH is a workspace of its own, checked on a
    worker of the cluster, which must see the same files at the same paths; names are not
    resolved across PATHs.
    """
    if scheduler is not None:
        diagnostics, files = estate_diagnostics(paths, registry, pack, pack_options, scheduler)
    else:
        workspace = load_workspace(paths, registry, stdin_filename, jobs)
        diagnostics = workspace.diagnostics
        if pack is not None:
            diagnostics = sorted([*diagnostics, *vocabulary_diagnostics(workspace, pack, pack_options)],
                                 key=output.sort_key)
        files = len(workspace.files)
    if output_format == "json":
        output.write_json({"version": 1, "diagnostics": [output.diagnostic_record(d) for d in diagnostics],
                           "summary": output.summary_record(diagnostics, files)})
    elif output_format == "sarif":
        output.write_json(output.sarif_log(diagnostics, __version__))
    else:
        printer = output.stdout()
        output.print_diagnostics(printer, diagnostics)
        printer.line(*output.summary_line(diagnostics, files))
    return exit_code(diagnostics)
