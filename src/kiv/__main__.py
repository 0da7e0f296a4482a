"""`python -m kiv`: the same command as the installed `kiv` script."""

from kiv.cli import main

main()
