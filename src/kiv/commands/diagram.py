"""`kiv diagram`: the model drawn through Graphviz."""

from __future__ import annotations

import click

from kiv.errors import InputError


@click.command(short_help="Draw the model as SVG, PNG, PDF, DOT or Mermaid.")
@click.argument("paths", nargs=-1, type=click.Path(exists=True, allow_dash=True))
@click.option("-o", "--output", "output_path", required=True, type=click.Path(dir_okay=False))
def diagram(paths, output_path):
    """Draw the model of PATHS into a file."""
    raise InputError("diagrams are not available yet")
