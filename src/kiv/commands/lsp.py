"""`kiv lsp`: the language server over standard input and output, for editors."""

from __future__ import annotations

import click


@click.command(short_help="Run the language server over stdio (for editors).")
@click.option("--stdio", is_flag=True, help="Talk over standard input and output (the default and only transport).")
def lsp(stdio):
    """Run the KIV language server, speaking the Language Server Protocol over standard
    input and output. Editors start it themselves; see docs/editors.md for the set-up of
    VS Code, Neovim, Helix and Emacs. Needs the `lsp` extra: pip install 'kiv_dsl[lsp]'.

    \b
    Example (what an editor runs):
      kiv lsp
    """
    from kiv.lsp import main

    main()
    return 0
