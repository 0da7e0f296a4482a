"""`kiv authority`: check an authority environment, and take decisions for one request or
for every line of a JSON Lines file."""

from __future__ import annotations

import io
import json
import sys

import click
from kiv_dsl import AuthorityEnvironment

from kiv import output
from kiv.errors import CLEAN, FINDINGS, INPUT_ERROR, InputError
from kiv.sources import STDIN, describe_os_error, read_json_text

JSON_FILE = click.Path(exists=True, dir_okay=False, allow_dash=True)


@click.group()
def authority():
    """Authority decisions: validate an environment, decide requests.

    \b
    Examples:
      kiv authority validate environment.json
      kiv authority decide --config environment.json --request request.json --facts facts.json
      kiv authority decide --config environment.json --requests requests.jsonl > decisions.jsonl
      kiv authority replay decisions.jsonl --config new-environment.json --workers 4
    """


def environment(config: str) -> AuthorityEnvironment:
    """A validated environment; InputError naming the file when it is not valid."""
    try:
        env = AuthorityEnvironment(read_json_text(config, "configuration"))
        env.validate()
    except ValueError as error:
        raise InputError(f"'{config}': {error}") from None
    return env


@authority.command()
@click.argument("config", type=JSON_FILE)
@click.option("--format", "output_format", type=click.Choice(["text", "json"]), default="text", show_default=True)
def validate(config, output_format):
    """Check an authority environment configuration (JSON). Exit 0 when it is valid, 1 when
    it is not, 2 when the file cannot be read or is not JSON.

    \b
    Example:
      kiv authority validate environment.json
    """
    text = read_json_text(config, "configuration")
    try:
        AuthorityEnvironment(text).validate()
        problem = None
    except ValueError as error:
        problem = str(error)
    if output_format == "json":
        output.write_json({"path": config, "valid": problem is None, "error": problem})
    elif problem is None:
        output.stdout().line(f"{config}: ", ("valid", "green"))
    else:
        output.stdout().line(f"{config}: ", ("invalid", "bold red"), f": {problem}")
    return CLEAN if problem is None else FINDINGS


def decide_one(env: AuthorityEnvironment, request_json: str, facts_json: str, trace: bool) -> str:
    """One output line: the decision JSON, or {"decision": ..., "trace": ...} with trace.
    The core's texts are joined as they are, so no number is re-printed."""
    trace_json, decision_json = env.evaluate(request_json, facts_json)
    return f'{{"decision":{decision_json},"trace":{trace_json}}}' if trace else decision_json


def lines_of(stream, name: str):
    try:
        yield from stream
    except UnicodeDecodeError as error:
        raise InputError(f"'{name}' is not valid UTF-8") from None


def decide_lines(env: AuthorityEnvironment, requests: str, default_facts: str, trace: bool) -> int:
    """A decision per line of `requests` (blank lines skipped); a line that cannot be decided
    gives {"error": ...} in its place, so outputs line up with inputs, and exit 2."""
    try:
        stream = (io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8") if requests == STDIN
                  else open(requests, encoding="utf-8"))
    except OSError as error:
        raise InputError(f"cannot read '{requests}': {describe_os_error(error)}") from None
    failed = False
    with stream:
        for number, line in enumerate(lines_of(stream, requests), 1):
            if not line.strip():
                continue
            try:
                record = json.loads(line)
                if not isinstance(record, dict) or "request" not in record:
                    raise ValueError('a line must be an object {"request": ..., "facts": [...]}')
                facts = json.dumps(record["facts"]) if "facts" in record else default_facts
                result = decide_one(env, json.dumps(record["request"]), facts, trace)
            except (ValueError, RecursionError) as error:
                failed = True
                message = f"line {number}: {error}"
                result = json.dumps({"error": message}, ensure_ascii=False)
                output.warn(f"{requests}: {message}")
            sys.stdout.write(result + "\n")
    return INPUT_ERROR if failed else CLEAN


@authority.command(short_help="Decide one request, or every line of a JSON Lines file.")
@click.option("--config", required=True, type=JSON_FILE, help="The environment configuration (JSON).")
@click.option("--request", "request_file", type=JSON_FILE, help="One request (JSON).")
@click.option("--requests", "requests_file", type=JSON_FILE,
              help='JSON Lines, one {"request": ..., "facts": [...]} per line.')
@click.option("--facts", "facts_file", type=JSON_FILE, help="The facts (a JSON array); none when not given.")
@click.option("--trace", is_flag=True, help='Print {"decision": ..., "trace": ...} with the full trace.')
def decide(config, request_file, requests_file, facts_file, trace):
    """Take the decision for a request (--request) or for every line of a JSON Lines file
    (--requests; its lines' own "facts" win over --facts). Each decision is printed as one
    line of JSON. Exit 2 when an input cannot be read or a request cannot be decided.

    \b
    Examples:
      kiv authority decide --config env.json --request req.json --facts facts.json --trace
      kiv authority decide --config env.json --requests requests.jsonl > decisions.jsonl
    """
    if (request_file is None) == (requests_file is None):
        raise click.UsageError("give exactly one of --request and --requests")
    if [config, request_file, requests_file, facts_file].count(STDIN) > 1:
        raise click.UsageError("only one input can be read from standard input")
    env = environment(config)
    facts = read_json_text(facts_file, "facts") if facts_file else "[]"
    if requests_file is not None:
        return decide_lines(env, requests_file, facts, trace)
    try:
        output.write_text(sys.stdout, decide_one(env, read_json_text(request_file, "request"), facts, trace) + "\n")
    except ValueError as error:
        raise InputError(str(error)) from None
    return CLEAN


def print_replay(result) -> None:
    printer = output.stdout()
    counts = ", ".join(f"{decision} {count}" for decision, count in sorted(result.counts.items()))
    printer.line(f"{output.plural(result.lines, 'line')} decided" + (f": {counts}" if counts else ""))
    if not result.differences:
        printer.line(("no decision differs from the recorded one", "green"))
        return
    printer.line((f"{output.plural(len(result.differences), 'decision')} differ from the recorded ones:", "bold red"))
    for difference in result.differences:
        printer.line(f"  line {difference['line']}: recorded {difference['recorded']}, now ",
                     (difference["now"], "bold"))


@authority.command(short_help="Decide a log of requests again and report what changed.")
@click.argument("log", type=JSON_FILE)
@click.option("--config", required=True, type=JSON_FILE, help="The environment configuration to decide under (JSON).")
@click.option("--scheduler", metavar="ADDRESS", help="Decide on the Dask cluster of this scheduler (tcp://host:8786).")
@click.option("--workers", type=click.IntRange(min=1), metavar="N",
              help="Decide on a local Dask cluster of N worker processes.")
@click.option("--format", "output_format", type=click.Choice(["text", "json"]), default="text", show_default=True)
def replay(log, config, scheduler, workers, output_format):
    """Decide every line of LOG (JSON Lines of {"request": ..., "facts": [...],
    "decision": ...}, as `decide --requests` reads them) under the environment CONFIG, and
    report how many lines got each final decision and every line whose final decision
    differs from the one recorded in it ("decision": a decision object or its
    final_decision text; lines without one are only counted).

    Without --scheduler or --workers the lines are decided in this process; with them on a
    Dask cluster (the `dask` extra), one environment per worker. The JSON form is
    {"counts": {final_decision: n}, "differences": [{"line": n, "recorded": ..., "now": ...}]},
    lines numbered from 1. Exit 0 when no decision differs, 1 when one does, 2 when an input
    cannot be read or a line cannot be decided.

    \b
    Examples:
      kiv authority replay requests.jsonl --config new-environment.json
      kiv authority replay requests.jsonl --config env.json --workers 8 --format json
      kiv authority replay requests.jsonl --config env.json --scheduler tcp://scheduler:8786
    """
    from kiv.distributed import LogError, connect, read_log
    from kiv.distributed import replay as run_replay
    from kiv.distributed.cluster import ClusterUnavailable

    if scheduler is not None and workers is not None:
        raise click.UsageError("give at most one of --scheduler and --workers")
    if [log, config].count(STDIN) > 1:
        raise click.UsageError("only one input can be read from standard input")
    config_json = read_json_text(config, "configuration")
    environment(config)  # an invalid configuration is reported before any cluster starts
    try:
        stream = (io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8") if log == STDIN
                  else open(log, encoding="utf-8"))
    except OSError as error:
        raise InputError(f"cannot read '{log}': {describe_os_error(error)}") from None
    try:
        with stream, connect(scheduler, workers) as client:
            result = run_replay(config_json, lines_of(read_log(stream), log), client)
    except LogError as error:
        raise InputError(f"'{log}': {error}") from None
    except ClusterUnavailable as error:
        raise InputError(str(error)) from None
    if output_format == "json":
        output.write_json(result.to_json())
    else:
        print_replay(result)
    return FINDINGS if result.differences else CLEAN
