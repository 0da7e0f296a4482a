"""The KIV language server (`kiv lsp`, or `python -m kiv.lsp`): diagnostics, formatting,
navigation, hover, completion and semantic highlighting for KIV models in any editor that
speaks the Language Server Protocol, over standard input and output. It needs the `lsp`
extra (pygls and lsprotocol)."""

from __future__ import annotations


def main() -> None:
    """Runs the server over stdio; says what to install when pygls is missing."""
    try:
        from kiv.lsp.server import serve_stdio
    except ImportError as missing:
        import sys

        print(f"kiv lsp: {missing}; install the language server's dependencies with "
              "`pip install 'kiv_dsl[lsp]'`", file=sys.stderr)
        raise SystemExit(2) from None
    serve_stdio()
