"""`kiv diagram`: the model drawn as SVG, PNG or PDF through Graphviz, or written as DOT or
Mermaid text. The options that choose what is drawn are shared with `kiv export dot|mermaid`."""

from __future__ import annotations

import os
import sys
from collections.abc import Callable

import click

from kiv import output
from kiv.diagram import (RENDER_LIMIT, RENDER_TIMEOUT, DiagramError, DiagramOptions, RenderError, check_size,
                         model_diagram, render, to_dot, to_mermaid)
from kiv.errors import CLEAN, FINDINGS, InputError
from kiv.sources import STDIN, describe_os_error, load_workspace, write_atomic

FORMATS = ("svg", "png", "pdf", "dot", "mermaid")
SUFFIXES = {".svg": "svg", ".png": "png", ".pdf": "pdf", ".dot": "dot", ".gv": "dot", ".mmd": "mermaid",
            ".mermaid": "mermaid"}


def drawing_options(prefix: str = "") -> Callable[[Callable], Callable]:
    """The options that choose what a diagram shows (kiv diagram, kiv export dot|mermaid);
    `prefix` starts each help text."""
    options = [
        click.option("--focus", metavar="ENTITY",
                     help=f"{prefix}Draw only this entity (Name or namespace.Name) and its neighbours."),
        click.option("--depth", type=click.IntRange(min=0), default=1, show_default=True, metavar="N",
                     help=f"{prefix}With --focus: how many flows away a neighbour may be."),
        click.option("--merge-flows", is_flag=True,
                     help=f"{prefix}One edge for the flows of one resource between two entities, with the "
                          "summed quantity."),
        click.option("--roles", is_flag=True,
                     help=f"{prefix}Also draw roles and the relations between them (not with --focus)."),
        click.option("--instances", is_flag=True, help=f"{prefix}Also draw entity instances."),
        click.option("--resource-instances", is_flag=True, help=f"{prefix}Also draw resource instances."),
    ]

    def decorate(command: Callable) -> Callable:
        for option in reversed(options):
            command = option(command)
        return command

    return decorate


def diagram_options(namespaces: tuple[str, ...], focus: str | None, depth: int, merge_flows: bool, roles: bool,
                    instances: bool, resource_instances: bool) -> DiagramOptions:
    return DiagramOptions(namespaces=tuple(dict.fromkeys(namespaces)), focus=focus, depth=depth,
                          merge_flows=merge_flows, roles=roles, instances=instances,
                          resource_instances=resource_instances)


def report_model_errors(workspace) -> None:
    errors = output.stderr()
    output.print_diagnostics(errors, workspace.diagnostics)
    errors.line(*output.summary_line(workspace.diagnostics, len(workspace.files)))


def diagram_text(graph, options: DiagramOptions, language: str, title: str = "") -> str:
    """The diagram of `graph` as DOT or Mermaid text; InputError for options the model
    cannot satisfy."""
    try:
        diagram = model_diagram(graph, options, title)
    except DiagramError as error:
        raise InputError(str(error)) from None
    return to_dot(diagram) if language == "dot" else to_mermaid(diagram)


def format_of(path: str, chosen: str | None) -> str:
    if chosen:
        return chosen
    suffix = os.path.splitext(path)[1].lower()
    if path == STDIN or suffix not in SUFFIXES:
        where = "standard output" if path == STDIN else f"'{path}'"
        raise click.UsageError(f"cannot tell the format of {where} from its name: give --format "
                               f"{'|'.join(FORMATS)} (or name the file .svg, .png, .pdf, .dot or .mmd)")
    return SUFFIXES[suffix]


def write_bytes(data: bytes, path: str) -> None:
    if path == STDIN:
        sys.stdout.flush()
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return
    try:
        write_atomic(path, data)
    except OSError as error:
        raise InputError(f"cannot write '{path}': {describe_os_error(error)}") from None


@click.command(short_help="Draw the model as SVG, PNG, PDF, DOT or Mermaid.")
@click.argument("paths", nargs=-1, type=click.Path(exists=True, allow_dash=True))
@click.option("-o", "--output", "output_path", required=True, type=click.Path(dir_okay=False, allow_dash=True),
              help="The file to write (atomically); its suffix chooses the format. '-' is standard output.")
@click.option("--format", "output_format", type=click.Choice(FORMATS),
              help="The format, when the file's suffix does not say it.")
@click.option("--namespace", "namespaces", multiple=True, metavar="NS",
              help="Draw only this namespace (repeatable); flows that leave it are drawn to dashed far ends.")
@drawing_options()
@click.option("--title", default="", help="A title drawn above the diagram.")
@click.option("--max-size", type=click.IntRange(min=1), default=RENDER_LIMIT, show_default=True, metavar="N",
              help="SVG, PNG, PDF: refuse diagrams of more nodes and edges than this.")
@click.option("--timeout", type=click.FloatRange(min=0, min_open=True), default=RENDER_TIMEOUT, show_default=True,
              metavar="SECONDS",
              help="SVG, PNG, PDF: seconds Graphviz may take for the layout.")
@click.option("--registry", type=click.Path(exists=True, dir_okay=False),
              help="Namespace registry to use instead of the discovered one.")
@click.option("--stdin-filename", default="<stdin>", show_default=True,
              help="The name diagnostics give to a model read from standard input.")
def diagram(paths, output_path, output_format, namespaces, focus, depth, merge_flows, roles, instances,
            resource_instances, title, max_size, timeout, registry, stdin_filename):
    """Draw the model of PATHS (files and folders; "-" reads standard input) into a file.

    Entities are boxes grouped by namespace, flows are arrows labelled with resource,
    quantity and unit. SVG, PNG and PDF are drawn by Graphviz's `dot` (the graphviz
    package); .dot and .mmd (Mermaid) files are written as text and need nothing else.

    A drawing is refused when it would have more than --max-size nodes and edges, and
    stopped when Graphviz takes longer than --timeout seconds; draw a part of a large
    model with --namespace or --focus. Nothing is written when the model has errors (they
    are printed as `kiv check` prints them; exit status 1), and exit status 2 when the
    drawing cannot be made.

    \b
    Examples:
      kiv diagram examples/ -o model.svg
      kiv diagram models/ --namespace logistics --merge-flows -o logistics.png
      kiv diagram models/ --focus Depot --depth 2 --roles -o depot.mmd
    """
    chosen = format_of(output_path, output_format)
    options = diagram_options(namespaces, focus, depth, merge_flows, roles, instances, resource_instances)
    workspace = load_workspace(paths, registry, stdin_filename)
    if not workspace.ok:
        report_model_errors(workspace)
        return FINDINGS
    try:
        drawing = model_diagram(workspace.graph, options, title)
    except DiagramError as error:
        raise InputError(str(error)) from None
    if chosen == "mermaid":
        write_bytes(to_mermaid(drawing).encode("utf-8"), output_path)
        return CLEAN
    text = to_dot(drawing)
    if chosen == "dot":
        write_bytes(text.encode("utf-8"), output_path)
        return CLEAN
    try:
        check_size(drawing, max_size)
        with output.status(f"Laying out {len(drawing.nodes):,} nodes and {len(drawing.edges):,} edges"):
            data = render(text, chosen, timeout)
    except RenderError as error:
        raise InputError(str(error)) from None
    write_bytes(data, output_path)
    return CLEAN
