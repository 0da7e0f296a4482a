"""`kiv registry`: the namespace registry (.kiv-registry.toml) of a workspace and the
namespaces it binds files to."""

from __future__ import annotations

import os

import click
from kiv_dsl import NamespaceRegistry

from kiv import output
from kiv.errors import CLEAN, FINDINGS, InputError

REGISTRY_OPTION = click.option("--registry", "registry_file", type=click.Path(exists=True, dir_okay=False),
                               help="Use this registry file instead of the one discovered.")
FORMAT = click.option("--format", "output_format", type=click.Choice(["text", "json"]), default="text",
                      show_default=True)


def open_registry(registry_file: str | None, near: str) -> NamespaceRegistry | None:
    try:
        if registry_file is not None:
            return NamespaceRegistry.from_file(registry_file)
        return NamespaceRegistry.discover(near)
    except (RuntimeError, ValueError) as error:
        raise InputError(str(error)) from None


def shown(path: str) -> str:
    relative = os.path.relpath(path)
    return path if relative.startswith(os.pardir) else relative


@click.group()
def registry():
    """Namespace registries: which namespace each file belongs to.

    \b
    Examples:
      kiv registry show
      kiv registry which models/sales/order.kiv
    """


@registry.command()
@click.argument("path", default=".", type=click.Path(exists=True))
@click.option("--strict", is_flag=True, help="Fail (exit 1) when a file is claimed ambiguously.")
@REGISTRY_OPTION
@FORMAT
def show(path, strict, registry_file, output_format):
    """Show the registry found in PATH (a folder or file, the current folder by default) or
    above it, and every file it binds to a namespace. Files no pattern claims are in the
    default namespace; a file's own @namespace header wins over both.

    \b
    Example:
      kiv registry show models/ --format json
    """
    found = open_registry(registry_file, path)
    if found is None:
        raise InputError(f"no .kiv-registry.toml in '{path}' or the folders above it")
    try:
        bindings = [(binding.path, binding.namespace) for binding in found.resolve_files(strict)]
    except RuntimeError as error:
        if not strict:
            raise InputError(str(error)) from None
        output.stderr().line(("error", "bold red"), f": {error}")
        return FINDINGS
    if output_format == "json":
        output.write_json({"root": found.root, "default_namespace": found.default_namespace,
                           "bindings": [{"path": p, "namespace": ns} for p, ns in bindings]})
        return CLEAN
    printer = output.stdout()
    printer.line(("registry ", "bold"), shown(registry_file or os.path.join(found.root, ".kiv-registry.toml")),
                 f" (default namespace {found.default_namespace})")
    width = max((len(namespace) for _, namespace in bindings), default=0)
    for file, namespace in bindings:
        printer.line((f"{namespace:<{width}}", "cyan"), f"  {shown(file)}")
    return CLEAN


@registry.command()
@click.argument("file", type=click.Path(dir_okay=False))
@REGISTRY_OPTION
@FORMAT
def which(file, registry_file, output_format):
    """Print the namespace the registry binds FILE to ("default" without a registry); exit 1
    when namespaces of equal weight claim it. A file's own @namespace header wins over the
    registry.

    \b
    Example:
      kiv registry which models/sales/order.kiv
    """
    near = file if os.path.exists(file) else os.path.dirname(os.path.abspath(file))
    found = open_registry(registry_file, near)
    registry_path = None
    if found is None:
        namespace = "default"
        output.warn(f"no .kiv-registry.toml in or above '{near}'")
    else:
        registry_path = os.path.join(found.root, ".kiv-registry.toml") if registry_file is None else registry_file
        try:
            namespace = found.namespace_for(os.path.abspath(file), True)
        except RuntimeError as error:
            output.stderr().line(("error", "bold red"), f": {error}")
            return FINDINGS
    if output_format == "json":
        output.write_json({"path": file, "namespace": namespace, "registry": registry_path})
    else:
        output.stdout().line(namespace)
    return CLEAN
