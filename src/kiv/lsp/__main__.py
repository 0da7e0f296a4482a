"""`python -m kiv.lsp`: the language server over stdio."""

from kiv.lsp import main

main()
