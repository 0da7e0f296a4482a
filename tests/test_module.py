"""The module itself: version, published names, import behaviour, exported symbols."""

import importlib
import inspect
import shutil
import subprocess
import sys

import pytest

import kiv_dsl

PUBLISHED_ORDER = [
    "Entity", "Resource", "Flow", "ResourceInstance", "Instance", "Mapping", "Projection",
    "Graph", "Role", "Relation", "NamespaceRegistry", "NamespaceBinding", "Severity",
    "Violation", "EvaluationResult", "UnaryOp", "Quantifier", "BinaryOp", "AggregateFunction",
    "WindowSpec", "Expression", "NormalizedExpression", "FinalDecision", "PolicyModality",
    "SourceClass", "ClaimLevel", "AuthorityEnvironment", "evaluate_authority", "Dimension",
    "Unit", "format_source", "check_format", "SemanticTruth", "DiagnosticSeverity",
    "ValidationMode", "ApprovalState", "SignatureState", "ConceptStatus", "ConceptKind",
    "AliasStatus", "SemanticValidationStatus", "SemanticPack", "SemanticValidationResult",
    "build_semantic_pack", "validate_semantic_pack", "validate_graph_with_pack", "sign_pack",
    "verify_pack_signature", "diff_packs", "compute_pack_hash", "normalize_lookup_key",
    "resolve_concept",
]

# Names published after the fixed ones, in their order.
LATER_ORDER = ["Workspace", "Diagnostic"]


def test_version_and_docstring():
    assert kiv_dsl.__version__ == "0.11.0"
    assert kiv_dsl.__doc__ == ""


def test_all_lists_version_then_published_names_in_table_order():
    names = kiv_dsl.__all__
    assert names[0] == "__version__"
    assert names[1:53] == PUBLISHED_ORDER
    assert names[53:] == LATER_ORDER
    published = names[1:]
    assert len(set(published)) == len(published)
    assert {"Dimension", "Unit"} <= set(published)
    for name in names:
        assert hasattr(kiv_dsl, name)
    public = {name for name in dir(kiv_dsl) if not name.startswith("_")}
    assert public == set(published)


def test_reimport_returns_the_same_module():
    first = sys.modules.pop("kiv_dsl")
    try:
        again = importlib.import_module("kiv_dsl")
        assert again is first
        assert again.Unit is first.Unit
    finally:
        sys.modules["kiv_dsl"] = first


def test_sub_interpreter_is_refused():
    code = (
        "import _xxsubinterpreters as interpreters\n"
        "interpreter = interpreters.create()\n"
        "try:\n"
        "    interpreters.run_string(interpreter, 'import kiv_dsl')\n"
        "except Exception as error:\n"
        "    print(type(error).__name__, error)\n"
        "else:\n"
        "    print('imported')\n"
    )
    # The main interpreter imports first; the sub-interpreter must then be refused.
    result = subprocess.run(
        [sys.executable, "-c", "import kiv_dsl\n" + code], capture_output=True, text=True, check=True
    )
    assert "ImportError" in result.stdout
    assert "does not support sub-interpreters" in result.stdout


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm is not installed")
def test_only_the_initialiser_is_exported():
    result = subprocess.run(
        ["nm", "-D", "--defined-only", kiv_dsl.__file__], capture_output=True, text=True, check=True
    )
    exported = [line.split()[-1] for line in result.stdout.splitlines() if line.strip()]
    assert exported == ["PyInit_kiv_dsl"]


@pytest.mark.parametrize(
    "target, signature",
    [
        (kiv_dsl.Unit, "(symbol, name, dimension, base_factor, base_unit)"),
        (kiv_dsl.Dimension.parse, "(name)"),
    ],
)
def test_text_signatures(target, signature):
    assert str(inspect.signature(target)) == signature
