"""Diagrams of a model: a neutral description built from the graph (build), written as
Graphviz DOT (dot) or a Mermaid flowchart (mermaid), and drawn as SVG, PNG or PDF through
Graphviz within a size and a time bound (render)."""

from kiv.diagram.build import DiagramError, DiagramOptions, model_diagram, namespace_overview
from kiv.diagram.dot import to_dot
from kiv.diagram.mermaid import to_mermaid
from kiv.diagram.model import Diagram, Edge, Group, Node
from kiv.diagram.render import RENDER_LIMIT, RENDER_TIMEOUT, RenderError, check_size, render

__all__ = [
    "Diagram", "DiagramError", "DiagramOptions", "Edge", "Group", "Node", "RENDER_LIMIT", "RENDER_TIMEOUT",
    "RenderError", "check_size", "model_diagram", "namespace_overview", "render", "to_dot", "to_mermaid",
]
