"""`kiv eval`: each policy as pass / fail / unknown / error with its violations, metrics
against threshold and target, and the exit status decided by error-severity outcomes."""

import json

import pytest

from cli_support import REPOSITORY, assert_no_traceback, kiv, write

FLOWS = 'Entity "Depot"\nEntity "Store"\nResource "Fuel" L\nFlow "Fuel" from "Depot" to "Store" quantity 1200\n'
POLICIES = {
    # An obligation that fails: a violation of severity error.
    "cap": "Policy cap per Constraint Obligation priority 1 as: forall f in flows: (f.quantity <= 1000)\n",
    # An obligation over nothing: unknown under three-valued logic.
    "reserve": 'Policy reserve per Constraint Obligation priority 2 as: '
               'sum(f in flows where f.resource = "Gas": f.quantity) >= 500\n',
    # A permission that fails: a violation of severity info.
    "may": "Policy may per Constraint Permission priority 3 as: forall f in flows: (f.quantity <= 10)\n",
    "may_unknown": 'Policy may_unknown per Constraint Permission priority 4 as: '
                   'sum(f in flows where f.resource = "Gas": f.quantity) >= 500\n',
    "holds": "Policy holds per Constraint Obligation priority 5 as: forall f in flows: (f.quantity > 0)\n",
}
METRICS = ('Metric "throughput" as: sum(f in flows: f.quantity)\n  @unit "L"\n  @threshold 500\n  @target 750\n'
           '  @severity "warning"\nMetric "gas" as: sum(f in flows where f.resource = "Gas": f.quantity)\n')


def model(tmp_path, *names, metrics=False):
    return write(tmp_path / "m.kiv", FLOWS + "".join(POLICIES[n] for n in names) + (METRICS if metrics else ""))


def test_report_of_every_outcome(tmp_path):
    result = kiv("eval", model(tmp_path, *POLICIES, metrics=True))
    assert result.returncode == 1
    assert result.stdout.splitlines() == [
        "fail     cap (Obligation)",
        "    error: Policy 'cap' was violated",
        "unknown  reserve (Obligation)",
        "    error: Policy 'reserve' evaluation is UNKNOWN (NULL)",
        "fail     may (Permission)",
        "    info: Policy 'may' was violated",
        "unknown  may_unknown (Permission)",
        "    info: Policy 'may_unknown' evaluation is UNKNOWN (NULL)",
        "pass     holds (Obligation)",
        "metric   throughput = 1200 L (threshold 500, target 750, severity warning)",
        "metric   gas = unknown",
        "5 policies: 1 passed, 2 failed, 2 unknown; 2 metrics",
    ]
    assert result.stderr == ""


@pytest.mark.parametrize("policies, flags, code", [
    (["holds"], [], 0),
    (["cap"], [], 1),
    (["may"], [], 0),  # a failure of info severity does not fail the run
    (["reserve"], [], 0),
    (["reserve"], ["--strict"], 1),
    (["may_unknown"], ["--strict"], 0),
    (["reserve"], ["--two-valued"], 1),  # unknown cannot be evaluated under two-valued logic: an error
    (["cap", "holds"], ["--policy", "holds"], 0),
    (["cap", "holds"], ["--policy", "cap"], 1),
])
def test_exit_status(tmp_path, policies, flags, code):
    result = kiv("eval", *flags, model(tmp_path, *policies))
    assert result.returncode == code, result.stdout + result.stderr


def test_two_valued_logic_turns_unknown_into_an_error(tmp_path):
    result = kiv("eval", "--two-valued", model(tmp_path, "reserve", "holds"))
    assert result.stdout.splitlines() == [
        "error    reserve (Obligation)",
        "    error: Expected boolean literal, got: null",
        "pass     holds (Obligation)",
        "2 policies: 1 passed, 0 failed, 1 error",
    ]


def test_json_report(tmp_path):
    result = kiv("eval", "--format", "json", "--policy", "cap", model(tmp_path, "cap", "holds", metrics=True))
    assert result.returncode == 1
    assert json.loads(result.stdout) == {
        "version": 1, "logic": "three-valued",
        "policies": [{"name": "cap", "namespace": "default", "modality": "Obligation", "status": "fail",
                      "violations": [{"name": "cap", "message": "Policy 'cap' was violated", "severity": "error"}],
                      "error": None}],
        "metrics": [],
        "summary": {"policies": 1, "pass": 0, "fail": 1, "unknown": 0, "error": 0, "metrics": 0, "failed": True},
    }
    everything = json.loads(kiv("eval", "--format", "json", model(tmp_path, "holds", metrics=True)).stdout)
    assert everything["metrics"][0] == {"name": "throughput", "namespace": "default", "value": 1200.0, "unit": "L",
                                        "threshold": "500", "target": "750", "severity": "Warning", "error": None}


def test_unknown_policy_name_is_a_usage_error(tmp_path):
    result = kiv("eval", "--policy", "nope", model(tmp_path, "holds"))
    assert (result.returncode, result.stdout) == (2, "")
    assert result.stderr == "kiv: error: No policy named 'nope'\n"


def test_a_model_with_errors_is_reported_instead(tmp_path):
    write(tmp_path / "m.kiv", FLOWS + 'Flow "Fuel" from "Depot" to "Nowhere"\n' + POLICIES["holds"])
    result = kiv("eval", tmp_path)
    assert (result.returncode, result.stdout) == (1, "")
    assert result.stderr.splitlines() == [f"{tmp_path / 'm.kiv'}:5:29: error[undefined_entity]: Undefined entity: "
                                          "Nowhere", "1 error, 0 warnings in 1 file"]
    assert_no_traceback(result)


def test_the_example_model(tmp_path):
    result = kiv("eval", REPOSITORY / "examples" / "logistics.kiv")
    assert result.returncode == 1
    assert "fail     logistics.max_daily_pallets (Obligation)" in result.stdout.splitlines()
    piped = kiv("eval", "-", input=(REPOSITORY / "examples" / "logistics.kiv").read_text(), cwd=tmp_path)
    assert piped.stdout == result.stdout
