"""One module per command or command group; kiv.cli puts them together."""
