"""The `kiv` command group and its entry point, which turns every way a run can end into
an exit status and at most one line on stderr: no traceback reaches the user."""

from __future__ import annotations

import os
import sys

import click

from kiv import __version__
from kiv.commands.authority import authority
from kiv.commands.check import check
from kiv.commands.diagram import diagram
from kiv.commands.evaluate import evaluate
from kiv.commands.export import export
from kiv.commands.fmt import fmt
from kiv.commands.lsp import lsp
from kiv.commands.pack import pack
from kiv.commands.registry import registry
from kiv.commands.site import docs
from kiv.errors import BROKEN_PIPE, INPUT_ERROR, INTERRUPTED

CONTEXT = {"help_option_names": ["-h", "--help"], "max_content_width": 100}


@click.group(context_settings=CONTEXT)
@click.version_option(__version__, "-V", "--version", prog_name="kiv", message="%(prog)s %(version)s")
def cli():
    """The KIV modelling language on the command line: check, format, evaluate and export
    models; build, sign and verify semantic packs; take authority decisions.

    Every command takes files and folders (folders are searched for *.kiv files). Exit
    status: 0 clean, 1 findings, 2 usage error or unreadable input, 130 interrupted.
    Colour only on a terminal, never with NO_COLOR.

    \b
    Examples:
      kiv check models/
      kiv fmt --check models/
      kiv eval models/ --format json
      kiv COMMAND --help
    """


for command in (check, fmt, evaluate, export, pack, authority, registry, lsp, diagram, docs):
    cli.add_command(command)


def _quiet_broken_pipe() -> int:
    """The reader of standard output went away: point the descriptor at /dev/null so that
    the interpreter's last flush does not complain, and end quietly."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
    except (OSError, ValueError):
        pass
    return BROKEN_PIPE


def _configure_streams() -> None:
    # Paths that are not UTF-8 are written back as the bytes they were.
    for stream in (sys.stdout, sys.stderr):
        if (getattr(stream, "encoding", "") or "").lower().replace("-", "") == "utf8":
            try:
                stream.reconfigure(errors="surrogateescape")
            except (AttributeError, ValueError):
                pass


def run(args: list[str] | None = None) -> int:
    """Runs one command line; returns its exit status."""
    _configure_streams()
    try:
        try:
            with cli.make_context("kiv", list(sys.argv[1:] if args is None else args)) as context:
                result = cli.invoke(context)
            sys.stdout.flush()
            return result if isinstance(result, int) else 0
        except click.exceptions.Exit as done:
            sys.stdout.flush()
            return done.exit_code
        except click.ClickException as error:
            sys.stdout.flush()
            error.show()
            return error.exit_code
        except click.exceptions.Abort:
            raise KeyboardInterrupt from None
    except KeyboardInterrupt:
        click.echo("kiv: interrupted", err=True)
        return INTERRUPTED
    except BrokenPipeError:
        return _quiet_broken_pipe()
    except RecursionError:
        click.echo("kiv: error: input nested too deeply", err=True)
        return INPUT_ERROR
    except MemoryError:
        click.echo("kiv: error: out of memory", err=True)
        return INPUT_ERROR
    except Exception as error:  # noqa: BLE001 - the last line of defence against tracebacks
        if os.environ.get("KIV_DEBUG"):
            raise
        click.echo(f"kiv: internal error: {type(error).__name__}: {error} (KIV_DEBUG=1 shows the traceback)",
                   err=True)
        return INPUT_ERROR


def main() -> None:
    code = run()
    try:
        sys.stdout.flush()
        sys.stderr.flush()
    except BrokenPipeError:
        code = _quiet_broken_pipe()
    except KeyboardInterrupt:
        code = INTERRUPTED
    # Everything is written and closed: end without tearing down what the run built, since
    # freeing a large workspace object by object takes longer than the system reclaiming it.
    os._exit(code)
