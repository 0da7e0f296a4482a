"""`kiv export`: the model as a CALM document, proto3 messages, its syntax tree, or a diagram
as DOT or Mermaid text."""

from __future__ import annotations

import click
from kiv_dsl import Graph

from kiv import output
from kiv.commands.diagram import diagram_options, diagram_text, drawing_options, report_model_errors
from kiv.errors import FINDINGS, InputError
from kiv.sources import STDIN, load_workspace, read_text, write_output

DIAGRAMS = ("dot", "mermaid")


def syntax_tree(paths: tuple[str, ...]) -> str | None:
    if len(paths) != 1:
        raise click.UsageError("export ast takes exactly one file (or '-')")
    (path,) = paths
    text = read_text(path)
    try:
        return Graph.parse_to_ast_json(text)
    except ValueError as error:
        name = "<stdin>" if path == STDIN else path
        line, column = getattr(error, "line", None) or 1, getattr(error, "column", None) or 1
        code = getattr(error, "code", None) or "syntax_error"
        output.stderr().line(f"{name}:{line}:{column}: ", ("error", "bold red"),
                             f"[{code}]: {getattr(error, 'message', None) or error}")
        return None


@click.command(short_help="Export the model as CALM, proto3, its syntax tree, or DOT or Mermaid diagram text.")
@click.argument("target", metavar="calm|proto|ast|dot|mermaid",
                type=click.Choice(["calm", "proto", "ast", *DIAGRAMS]))
@click.argument("paths", nargs=-1, type=click.Path(exists=True, allow_dash=True))
@click.option("-o", "--output", "output_path", type=click.Path(dir_okay=False, allow_dash=True),
              help="Write to this file (atomically) instead of standard output.")
@click.option("--standard", "standard", metavar="RELEASE", default=None,
              help="calm: a document the official CALM schemas of RELEASE (1.0, 1.1 or 1.2) accept, "
                   "read back exactly by Graph.import_calm_architecture.")
@click.option("--package", default="kiv.model", show_default=True, help="proto: the package name.")
@click.option("--namespace", default="", help="proto, dot, mermaid: export only this namespace.")
@click.option("--projection", default="", help="proto: the projection to apply.")
@click.option("--governance", is_flag=True, help="proto: add the governance messages.")
@click.option("--services", is_flag=True, help="proto: add gRPC services from the flows.")
@click.option("--exact-names", is_flag=True,
              help="proto: the projection's names exactly as the model gives them (protoc may refuse repeated "
                   "or colliding names); without it every name is made one protoc accepts.")
@drawing_options("dot, mermaid: ")
@click.option("--registry", type=click.Path(exists=True, dir_okay=False),
              help="Namespace registry to use instead of the discovered one.")
def export(target, paths, output_path, standard, package, namespace, projection, governance, services, exact_names,
           focus, depth, merge_flows, roles, instances, resource_instances, registry):
    """Export the model of PATHS (files and folders; "-" reads standard input):

    \b
      calm     the graph as a CALM JSON document (--standard 1.2: one CALM's own
               schemas accept)
      proto    proto3 messages for the graph's records, in a file protoc compiles
      ast      the syntax tree of one file, as JSON
      dot      a diagram as Graphviz DOT text (`kiv diagram` draws it as SVG, PNG, PDF)
      mermaid  a diagram as a Mermaid flowchart

    Nothing is written when the model has errors (they are printed as `kiv check` prints
    them; exit status 1).

    \b
    Examples:
      kiv export calm models/ -o model.calm.json
      kiv export calm models/ --standard 1.2 -o architecture.json
      kiv export proto models/ --package acme.logistics --services
      kiv export ast models/order.kiv | head
      kiv export mermaid models/ --focus Depot --merge-flows > depot.mmd
    """
    if target == "ast":
        document = syntax_tree(paths)
        if document is None:
            return FINDINGS
        write_output(document + "\n", output_path)
        return 0
    workspace = load_workspace(paths, registry)
    if not workspace.ok:
        report_model_errors(workspace)
        return FINDINGS
    graph = workspace.graph
    if target in DIAGRAMS:
        options = diagram_options((namespace,) if namespace else (), focus, depth, merge_flows, roles, instances,
                                  resource_instances)
        write_output(diagram_text(graph, options, target), output_path)
        return 0
    if standard is not None and target != "calm":
        raise click.UsageError("--standard applies to export calm only")
    try:
        if target == "calm":
            document = graph.export_calm() if standard is None else graph.export_calm_standard(standard)
        else:
            exporter = graph.export_protobuf if exact_names else graph.export_protobuf_compilable
            document = exporter(package, namespace, projection, governance, services)
    except ValueError as error:
        raise InputError(str(error)) from None
    write_output(document if document.endswith("\n") else document + "\n", output_path)
    return 0
