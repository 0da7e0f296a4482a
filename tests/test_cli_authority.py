"""`kiv authority`: validating an environment, and decisions for one request or for every
line of a JSON Lines file, equal to the library's."""

import json

import pytest

from cli_support import assert_no_traceback, kiv, write
from kiv_dsl import AuthorityEnvironment


def config(**changes):
    record = {
        "resolver_semantics_version": "1",
        "specificity_profile": {"id": "profile", "dimensions": [], "scoring_rules": {}, "hash": "ph"},
        "unknown_handling": {"permission": {"default": "deny"}, "prohibition": {"default": "deny"},
                             "obligation": {"default": "escalate"}, "override_": {"default": "deny"}},
        "fact_sources": [], "fact_transforms": [],
        "authority_packs": [{
            "id": "pack", "version": "1", "semantics_version": "1", "required_specificity_profile": "profile",
            "hash": "pack-hash",
            "policies": [{"policy_id": "allow-read", "modality": "Permission", "priority": 0,
                          "applies_to": {"action": "read"}, "semantics_version": "1"}],
        }],
        "compatibility_lowering_version": "c1", "resolver_version": "r1",
    }
    record.update(changes)
    return json.dumps(record)


def request(request_id="req-1", operation="read"):
    return {"request_id": request_id, "actor": {"id": "alice"}, "operation": operation,
            "resource": {"type": "document"}, "requested_at": "2024-05-01T12:00:00Z"}


def library_decision(request_record, facts="[]"):
    env = AuthorityEnvironment(config())
    env.validate()
    return env.evaluate(json.dumps(request_record), facts)


def stable(decision):
    """A decision without the identifiers drawn afresh for each one."""
    record = json.loads(decision) if isinstance(decision, str) else dict(decision)
    assert record.pop("decision_id") == record.pop("trace_ref")
    return record


@pytest.fixture
def folder(tmp_path):
    write(tmp_path / "env.json", config())
    write(tmp_path / "bad-env.json", config(unknown_handling={"permission": {"default": "deny"}}))
    write(tmp_path / "not-json.json", "{")
    write(tmp_path / "request.json", json.dumps(request()))
    write(tmp_path / "facts.json", "[]")
    return tmp_path


@pytest.mark.parametrize("name, code, text", [
    ("env.json", 0, "env.json: valid\n"),
    ("bad-env.json", 1, "bad-env.json: invalid: "),
])
def test_validate(folder, name, code, text):
    result = kiv("authority", "validate", name, cwd=folder)
    assert result.returncode == code and result.stdout.startswith(text)
    document = json.loads(kiv("authority", "validate", name, "--format", "json", cwd=folder).stdout)
    assert (document["path"], document["valid"], document["error"] is None) == (name, code == 0, code == 0)


def test_validate_of_what_is_not_json_is_an_input_error(folder):
    result = kiv("authority", "validate", "not-json.json", cwd=folder)
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == "kiv: error: 'not-json.json' is not valid JSON: Expecting property name enclosed in " \
                            "double quotes at line 1, column 2\n"


def test_decide_one_request_with_and_without_trace(folder):
    trace, decision = library_decision(request())
    plain = kiv("authority", "decide", "--config", "env.json", "--request", "request.json", "--facts", "facts.json",
                cwd=folder)
    assert plain.returncode == 0 and plain.stdout.count("\n") == 1
    assert stable(plain.stdout) == stable(decision)
    assert stable(decision)["final_decision"] == "allow"
    traced = kiv("authority", "decide", "--config", "env.json", "--request", "-", "--trace", cwd=folder,
                 input=json.dumps(request()))
    document = json.loads(traced.stdout)
    assert stable(document["decision"]) == stable(decision)
    assert document["trace"].keys() == json.loads(trace).keys()
    assert document["trace"]["decision_id"] == document["decision"]["decision_id"]
    assert traced.stdout.count("\n") == 1


def test_decide_every_line_of_a_json_lines_file(folder):
    records = [request("r1"), request("r2", operation="delete"), request("r3")]
    lines = [json.dumps({"request": records[0], "facts": []}), "", json.dumps({"request": records[1]}),
             "not json", json.dumps({"request": records[2], "facts": []})]
    write(folder / "requests.jsonl", "\n".join(lines) + "\n")
    result = kiv("authority", "decide", "--config", "env.json", "--requests", "requests.jsonl", cwd=folder)
    outputs = result.stdout.splitlines()
    assert len(outputs) == 4  # the blank line gives none; the broken line gives its error in its place
    assert [stable(line) for line in outputs[:2]] == [stable(library_decision(r)[1]) for r in records[:2]]
    assert json.loads(outputs[2]) == {"error": "line 4: Expecting value: line 1 column 1 (char 0)"}
    assert stable(outputs[3]) == stable(library_decision(records[2])[1])
    assert result.returncode == 2
    assert result.stderr == "kiv: warning: requests.jsonl: line 4: Expecting value: line 1 column 1 (char 0)\n"
    piped = kiv("authority", "decide", "--config", "env.json", "--requests", "-", cwd=folder,
                input=lines[0] + "\n" + lines[2] + "\n")
    assert piped.returncode == 0
    assert [stable(line) for line in piped.stdout.splitlines()] == [stable(line) for line in outputs[:2]]


@pytest.mark.parametrize("args, message", [
    (["--config", "env.json"], "give exactly one of --request and --requests"),
    (["--config", "env.json", "--request", "request.json", "--requests", "request.json"], "give exactly one"),
    (["--config", "bad-env.json", "--request", "request.json"], "'bad-env.json': Invalid config JSON"),
    (["--config", "env.json", "--request", "not-json.json"], "is not valid JSON"),
    (["--config", "env.json", "--request", "facts.json"], "Invalid"),
    (["--config", "-", "--request", "-"], "only one input can be read from standard input"),
])
def test_decide_input_errors(folder, args, message):
    result = kiv("authority", "decide", *args, cwd=folder, input="")
    assert (result.returncode, result.stdout) == (2, "")
    assert message in result.stderr
    assert_no_traceback(result)


# ---- replay ----

def log_line(request_id, operation, decision=None):
    record = {"request": request(request_id, operation)}
    if decision is not None:
        record["decision"] = decision
    return json.dumps(record) + "\n"


@pytest.fixture
def log_folder(folder):
    write(folder / "agreeing.jsonl", log_line("a", "read", "allow") + "\n" + log_line("b", "write"))
    decision = json.loads(library_decision(request("c", "write"))[1])
    write(folder / "changed.jsonl", log_line("a", "read", {**decision, "final_decision": "deny"})
          + log_line("b", "write", "allow") + log_line("c", "write", decision))
    write(folder / "bad.jsonl", log_line("a", "read") + "{not json\n")
    write(folder / "wrong-decision.jsonl", log_line("a", "read", 3))
    return folder


def test_replay_reports_counts_and_changed_decisions(log_folder):
    same = kiv("authority", "replay", "agreeing.jsonl", "--config", "env.json", cwd=log_folder)
    assert (same.returncode, same.stdout) == (0, "2 lines decided: allow 1, not_applicable 1\n"
                                                 "no decision differs from the recorded one\n")
    changed = kiv("authority", "replay", "changed.jsonl", "--config", "env.json", cwd=log_folder)
    assert (changed.returncode, changed.stdout) == (1, "3 lines decided: allow 1, not_applicable 2\n"
                                                       "2 decisions differ from the recorded ones:\n"
                                                       "  line 1: recorded deny, now allow\n"
                                                       "  line 2: recorded allow, now not_applicable\n")
    document = json.loads(kiv("authority", "replay", "changed.jsonl", "--config", "env.json", "--format", "json",
                              cwd=log_folder).stdout)
    assert document == {"counts": {"allow": 1, "not_applicable": 2},
                        "differences": [{"line": 1, "recorded": "deny", "now": "allow"},
                                        {"line": 2, "recorded": "allow", "now": "not_applicable"}]}


@pytest.mark.parametrize("arguments, message", [
    (["bad.jsonl", "--config", "env.json"], "kiv: error: 'bad.jsonl': line 2: not JSON: Expecting property name"),
    (["agreeing.jsonl", "--config", "bad-env.json"], "kiv: error: 'bad-env.json': "),
    (["wrong-decision.jsonl", "--config", "env.json"],
     "kiv: error: 'wrong-decision.jsonl': line 1: \"decision\" must be a decision object"),
    (["agreeing.jsonl", "--config", "env.json", "--workers", "2", "--scheduler", "tcp://127.0.0.1:1"],
     "Error: give at most one of --scheduler and --workers"),
    (["-", "--config", "-"], "Error: only one input can be read from standard input"),
])
def test_replay_input_errors(log_folder, arguments, message):
    result = kiv("authority", "replay", *arguments, cwd=log_folder)
    assert result.returncode == 2 and result.stdout == ""
    assert message in result.stderr, result.stderr
    assert_no_traceback(result)
