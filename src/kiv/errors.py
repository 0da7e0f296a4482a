"""The exit codes of every command, and the error a command raises for input it cannot use."""

import click

CLEAN = 0  # nothing to report
FINDINGS = 1  # errors, violations, unformatted files, failed verification
INPUT_ERROR = 2  # a usage error, or input that could not be read
INTERRUPTED = 130  # Ctrl-C: 128 + SIGINT, as a shell reports it
BROKEN_PIPE = 141  # the reader of standard output went away: 128 + SIGPIPE


class InputError(click.ClickException):
    """Input the command cannot use: a file that cannot be read, JSON that does not parse, a
    missing key. Shown as one line on stderr; the command exits with INPUT_ERROR."""

    exit_code = INPUT_ERROR

    def show(self, file=None):
        click.echo(f"kiv: error: {self.format_message()}", err=True)
