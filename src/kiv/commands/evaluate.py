"""`kiv eval`: evaluate the policies a workspace declares against its own graph, and
measure its metrics."""

from __future__ import annotations

import click
from kiv_dsl import Severity

from kiv import output
from kiv.errors import CLEAN, FINDINGS, InputError
from kiv.sources import load_workspace

SEVERITY_NAMES = {Severity.Error: "error", Severity.Warning: "warning", Severity.Info: "info"}
STATUS_STYLES = {"pass": "green", "fail": "bold red", "unknown": "yellow", "error": "bold magenta"}


def policy_record(outcome: dict, modality: str | None) -> dict:
    result = outcome["result"]
    if outcome["error"] is not None:
        status = "error"
    else:
        status = {True: "pass", False: "fail", None: "unknown"}[result.is_satisfied_tristate]
    violations = [] if result is None else [
        {"name": v.name, "message": v.message, "severity": SEVERITY_NAMES.get(v.severity, str(v.severity))}
        for v in result.violations]
    return {"name": outcome["name"], "namespace": outcome["namespace"], "modality": modality, "status": status,
            "violations": violations, "error": outcome["error"]}


def blocks(policy: dict, strict: bool) -> bool:
    """Whether a policy's outcome fails the run: a failure with an error-severity
    violation, an evaluation error, and with --strict an unknown of error severity."""
    if policy["status"] == "error":
        return True
    statuses = ("fail", "unknown") if strict else ("fail",)
    return policy["status"] in statuses and any(v["severity"] == "error" for v in policy["violations"])


def metric_record(outcome: dict) -> dict:
    return {key: outcome[key] for key in ("name", "namespace", "value", "unit", "threshold", "target", "severity",
                                          "error")}


def qualified(record: dict) -> str:
    namespace = record["namespace"]
    return f"{namespace}.{record['name']}" if namespace and namespace != "default" else record["name"]


def number(value: float) -> str:
    return f"{value:.15g}"


def print_report(policies: list[dict], metrics: list[dict]) -> None:
    printer = output.stdout()
    for policy in policies:
        modality = f" ({policy['modality']})" if policy["modality"] else ""
        printer.line((f"{policy['status']:<8}", STATUS_STYLES[policy["status"]]), f" {qualified(policy)}{modality}")
        for violation in policy["violations"]:
            printer.line("    ", (violation["severity"], output.SEVERITY_STYLES.get(violation["severity"], "")),
                         f": {violation['message']}")
        if policy["error"]:
            printer.line("    ", ("error", "bold red"), f": {policy['error']}")
    for metric in metrics:
        if metric["error"] is not None:
            value = f"error: {metric['error']}"
        elif metric["value"] is None:
            value = "unknown"
        else:
            value = number(metric["value"]) + (f" {metric['unit']}" if metric["unit"] else "")
        against = [f"{key} {metric[key]}" for key in ("threshold", "target") if metric[key] is not None]
        if metric["severity"]:
            against.append(f"severity {metric['severity'].lower()}")
        printer.line(("metric  ", "cyan"), f" {qualified(metric)} = {value}",
                     f" ({', '.join(against)})" if against else "")
    counts = {status: sum(1 for p in policies if p["status"] == status) for status in STATUS_STYLES}
    parts = [f"{counts['pass']} passed", f"{counts['fail']} failed"]
    if counts["unknown"]:
        parts.append(f"{counts['unknown']} unknown")
    if counts["error"]:
        parts.append(output.plural(counts["error"], "error"))
    text = f"{output.plural(len(policies), 'policy', 'policies')}: {', '.join(parts)}"
    if metrics:
        text += f"; {output.plural(len(metrics), 'metric')}"
    printer.line(text)


@click.command("eval", short_help="Evaluate the policies and metrics a model declares.")
@click.argument("paths", nargs=-1, type=click.Path(exists=True, allow_dash=True))
@click.option("--policy", "policy_name", metavar="NAME", help="Evaluate only the policies of this name.")
@click.option("--two-valued", is_flag=True, help="Strict true/false logic: an unknown value is an error.")
@click.option("--strict", is_flag=True, help="Fail also when a policy of error severity is unknown.")
@click.option("--format", "output_format", type=click.Choice(["text", "json"]), default="text", show_default=True)
@click.option("--registry", type=click.Path(exists=True, dir_okay=False),
              help="Namespace registry to use instead of the discovered one.")
@click.option("--stdin-filename", default="<stdin>", show_default=True,
              help="The name diagnostics give to a model read from standard input.")
def evaluate(paths, policy_name, two_valued, strict, output_format, registry, stdin_filename):
    """Evaluate every policy the models in PATHS declare (or those named by --policy) and
    measure their metrics. Each policy is printed as pass, fail, unknown or error with its
    violations and their severities; each metric with its value against its threshold and
    target. Evaluation is three-valued unless --two-valued is given.

    Exit status: 1 when a policy fails with an error-severity violation or cannot be
    evaluated (with --strict also when one of error severity is unknown), 1 when the model
    has errors (printed as `kiv check` prints them), 2 when input could not be read.

    \b
    Examples:
      kiv eval examples/logistics.kiv
      kiv eval models/ --policy max_daily_pallets --strict
      kiv eval models/ --two-valued --format json
    """
    workspace = load_workspace(paths, registry, stdin_filename)
    if not workspace.ok:
        errors = output.stderr()
        output.print_diagnostics(errors, workspace.diagnostics)
        errors.line(*output.summary_line(workspace.diagnostics, len(workspace.files)))
        return FINDINGS
    graph = workspace.graph
    graph.set_evaluation_mode(not two_valued)
    modalities = {(p["namespace"], p["name"]): p["modality"] for p in graph.policies()}
    try:
        outcomes = graph.evaluate_policies(policy_name)
    except ValueError as error:
        raise InputError(str(error)) from None
    policies = [policy_record(o, modalities.get((o["namespace"], o["name"]))) for o in outcomes]
    metrics = [] if policy_name is not None else [metric_record(m) for m in graph.evaluate_metrics()]
    failing = any(blocks(policy, strict) for policy in policies)
    if output_format == "json":
        output.write_json({
            "version": 1, "logic": "two-valued" if two_valued else "three-valued", "policies": policies,
            "metrics": metrics,
            "summary": {"policies": len(policies), **{status: sum(1 for p in policies if p["status"] == status)
                                                      for status in ("pass", "fail", "unknown", "error")},
                        "metrics": len(metrics), "failed": failing},
        })
    else:
        print_report(policies, metrics)
    return FINDINGS if failing else CLEAN
