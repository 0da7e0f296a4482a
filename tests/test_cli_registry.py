"""`kiv registry`: the registry a workspace uses and the namespace it gives each file."""

import json

import pytest

from cli_support import assert_no_traceback, kiv, write

REGISTRY = ('version = 1\ndefault_namespace = "misc"\n[[namespaces]]\nnamespace = "sales"\npatterns = ["sales/**"]\n'
            '[[namespaces]]\nnamespace = "ops"\npatterns = ["ops/*.kiv"]\n')


@pytest.fixture
def project(tmp_path):
    write(tmp_path / ".kiv-registry.toml", REGISTRY)
    write(tmp_path / "sales" / "order.kiv", 'Entity "Order"\n')
    write(tmp_path / "sales" / "deep" / "line.kiv", 'Entity "Line"\n')
    write(tmp_path / "ops" / "depot.kiv", 'Entity "Depot"\n')
    write(tmp_path / "notes" / "n.kiv", 'Entity "Note"\n')
    return tmp_path


def test_show_lists_every_bound_file(project):
    result = kiv("registry", "show", "sales", cwd=project)
    assert result.returncode == 0
    assert result.stdout.splitlines() == [
        "registry .kiv-registry.toml (default namespace misc)",
        "ops    ops/depot.kiv",
        "sales  sales/deep/line.kiv",
        "sales  sales/order.kiv",
    ]
    # Paths outside the working folder are shown in full.
    outside = kiv("registry", "show", cwd=project / "sales").stdout.splitlines()
    assert outside[:2] == [f"registry {project.resolve()}/.kiv-registry.toml (default namespace misc)",
                           f"ops    {project.resolve()}/ops/depot.kiv"]
    document = json.loads(kiv("registry", "show", project, "--format", "json").stdout)
    assert document == {"root": str(project.resolve()), "default_namespace": "misc", "bindings": [
        {"path": str(project.resolve() / p), "namespace": ns}
        for p, ns in (("ops/depot.kiv", "ops"), ("sales/deep/line.kiv", "sales"), ("sales/order.kiv", "sales"))]}


@pytest.mark.parametrize("file, namespace", [
    ("sales/deep/line.kiv", "sales"), ("ops/depot.kiv", "ops"), ("notes/n.kiv", "misc"), ("sales/new.kiv", "sales"),
])
def test_which_names_the_namespace(project, file, namespace):
    result = kiv("registry", "which", file, cwd=project)
    assert (result.returncode, result.stdout, result.stderr) == (0, namespace + "\n", "")


def test_a_named_registry_and_no_registry(project, tmp_path_factory):
    other = write(tmp_path_factory.mktemp("elsewhere") / "r.toml",
                  'version = 1\ndefault_namespace = "x"\n[[namespaces]]\nnamespace = "y"\npatterns = ["y/*"]\n')
    assert kiv("registry", "which", "--registry", other, project / "ops" / "depot.kiv").stdout == "x\n"
    lonely = tmp_path_factory.mktemp("lonely")
    write(lonely / "a.kiv", 'Entity "A"\n')
    which = kiv("registry", "which", lonely / "a.kiv")
    assert (which.returncode, which.stdout) == (0, "default\n")
    assert "no .kiv-registry.toml" in which.stderr
    show = kiv("registry", "show", lonely)
    assert (show.returncode, show.stdout) == (2, "")
    assert f"kiv: error: no .kiv-registry.toml in '{lonely}' or the folders above it" in show.stderr


def test_ambiguous_claims(project):
    write(project / ".kiv-registry.toml", 'version = 1\n[[namespaces]]\nnamespace = "b"\npatterns = ["x/*"]\n'
                                          '[[namespaces]]\nnamespace = "a"\npatterns = ["x/?.kiv"]\n')
    write(project / "x" / "f.kiv", 'Entity "E"\n')
    which = kiv("registry", "which", "x/f.kiv", cwd=project)
    assert (which.returncode, which.stdout) == (1, "")
    assert "matched multiple namespaces: a, b" in which.stderr
    assert kiv("registry", "show", cwd=project).returncode == 0
    strict = kiv("registry", "show", "--strict", cwd=project)
    assert strict.returncode == 1 and "matched multiple namespaces" in strict.stderr


@pytest.mark.parametrize("text", ["version = 2\n", "a" + ".a" * 5000 + " = 1\n", "\xff"])
def test_hostile_registries_are_input_errors(project, text):
    write(project / ".kiv-registry.toml", text.encode("latin-1"))
    for args in (["show"], ["which", "sales/order.kiv"]):
        result = kiv("registry", *args, cwd=project)
        assert (result.returncode, result.stdout) == (2, "")
        assert result.stderr.startswith("kiv: error: ") and len(result.stderr) < 1000
        assert_no_traceback(result)
