"""The primitive classes: construction, identifiers, properties, reprs, attributes and
fields, constructor errors and borrow conflicts."""

import collections.abc
import inspect
import math
import uuid

import pytest

from kiv_dsl import Entity, Flow, Instance, Mapping, Projection, Relation, Resource, ResourceInstance, Role

NAME_SPACE = uuid.UUID("6ba7b810-9dad-11d1-80b4-00c04fd430c8")


def concept_id(namespace, name):
    return str(uuid.uuid5(NAME_SPACE, f"{namespace}::{name}"))


ENTITY_ID = concept_id("default", "Customer")
OTHER_ID = concept_id("default", "Vendor")
CASH_ID = concept_id("default", "Cash")


# ---- identifiers and namespaces ----


@pytest.mark.parametrize(
    "namespace, stored, shown",
    [(None, "default", None), ("default", "default", None), ("sales", "sales", "sales"), ("", "", "")],
)
@pytest.mark.parametrize("cls", [Entity, Role])
def test_named_primitives_take_their_id_from_namespace_and_name(cls, namespace, stored, shown):
    primitive = cls("Customer", namespace)
    assert primitive.id == concept_id(stored, "Customer")
    assert primitive.name == "Customer"
    assert primitive.namespace == shown


def test_ids_do_not_encode_the_kind():
    assert Entity("Cash", "finance").id == Role("Cash", "finance").id == Resource("Cash", "kg", "finance").id


def test_resource_properties():
    resource = Resource("Cash", "USD", namespace="finance")
    assert (resource.id, resource.name, resource.unit, resource.namespace) == (
        concept_id("finance", "Cash"),
        "Cash",
        "USD",
        "finance",
    )
    assert Resource("Water", "no-such-unit").unit == "no-such-unit"


def test_instance_id_hashes_entity_type_and_name():
    customer = Instance("alice", "Customer", "crm")
    vendor = Instance("alice", "Vendor", "crm")
    assert customer.id == concept_id("crm", "Customer:alice")
    assert vendor.id != customer.id
    assert (customer.name, customer.entity_type, customer.namespace) == ("alice", "Customer", "crm")
    assert Instance("bob", "Customer").namespace is None


def test_flow_properties_and_random_ids():
    first = Flow(CASH_ID, ENTITY_ID, OTHER_ID, 12.5)
    second = Flow(CASH_ID, ENTITY_ID, OTHER_ID, 12.5)
    assert (first.resource_id, first.from_id, first.to_id, first.quantity) == (CASH_ID, ENTITY_ID, OTHER_ID, 12.5)
    assert first.namespace is None
    assert first.id != second.id
    assert uuid.UUID(first.id).version == 4


def test_resource_instance_properties_and_random_ids():
    first = ResourceInstance(CASH_ID, ENTITY_ID, "bank")
    second = ResourceInstance(resource_id=CASH_ID, entity_id=ENTITY_ID)
    assert (first.resource_id, first.entity_id, first.namespace) == (CASH_ID, ENTITY_ID, "bank")
    assert second.namespace is None
    assert first.id != second.id and uuid.UUID(first.id).version == 4


def test_relation_properties():
    via = str(uuid.uuid4())
    relation = Relation("pays", ENTITY_ID, "pays", OTHER_ID, via_flow_id=via)
    assert relation.id == concept_id("default", "pays")
    assert relation.namespace == "default"
    assert (relation.subject_role_id, relation.predicate, relation.object_role_id) == (ENTITY_ID, "pays", OTHER_ID)
    assert relation.via_flow_id == via
    assert Relation("pays", ENTITY_ID, "pays", OTHER_ID, "ledger").via_flow_id is None
    assert Relation("pays", ENTITY_ID, "pays", OTHER_ID, "ledger").namespace == "ledger"


@pytest.mark.parametrize("quantity, value, text", [(10, 10.0, "10"), (10.5, 10.5, "10.5"), (-0.25, -0.25, "-0.25"),
                                                   (0.1, 0.1, "0.1"), (1e-30, 0.0, "0." + "0" * 28), (True, 1.0, "1")])
def test_flow_quantity_goes_through_a_decimal(quantity, value, text):
    flow = Flow(CASH_ID, ENTITY_ID, OTHER_ID, quantity)
    assert flow.quantity == value
    assert repr(flow).endswith(f"quantity={text})")


# ---- reprs ----


def test_reprs():
    via = str(uuid.uuid4())
    flow = Flow(CASH_ID, ENTITY_ID, OTHER_ID, 3)
    held = ResourceInstance(CASH_ID, ENTITY_ID)
    cases = [
        (Entity("Customer"), f"Entity(id='{ENTITY_ID}', name='Customer', namespace=\"default\")"),
        (Role("Buyer", "crm"), f"Role(id='{concept_id('crm', 'Buyer')}', name='Buyer', namespace=\"crm\")"),
        (Resource("Cash", "USD"), f"Resource(id='{CASH_ID}', name='Cash', unit='USD', namespace=\"default\")"),
        (flow, f"Flow(id='{flow.id}', resource_id='{CASH_ID}', from_id='{ENTITY_ID}', to_id='{OTHER_ID}', quantity=3)"),
        (held, f"ResourceInstance(id='{held.id}', resource_id='{CASH_ID}', entity_id='{ENTITY_ID}', namespace=\"default\")"),
        (
            Instance("alice", "Customer", "crm"),
            f"Instance(id='{concept_id('crm', 'Customer:alice')}', name='alice', entity_type='Customer', namespace=\"crm\")",
        ),
        (
            Relation("pays", ENTITY_ID, "pays to", OTHER_ID),
            f"Relation(id='{concept_id('default', 'pays')}', name='pays', namespace='default', predicate='pays to', "
            f"subject='{ENTITY_ID}', object='{OTHER_ID}', via_flow_id='None')",
        ),
        (
            Relation("pays", ENTITY_ID, "p", OTHER_ID, "it's", via),
            f"Relation(id='{concept_id(chr(105) + 't' + chr(39) + 's', 'pays')}', name='pays', namespace='it's', "
            f"predicate='p', subject='{ENTITY_ID}', object='{OTHER_ID}', via_flow_id='{via}')",
        ),
    ]
    for primitive, expected in cases:
        assert repr(primitive) == expected


@pytest.mark.parametrize(
    "namespace, shown",
    [
        ("sales", '"sales"'),
        ("it's", '"it\'s"'),
        ('say "hi"', r'"say \"hi\""'),
        ("a\\b", r'"a\\b"'),
        ("\n\r\t\0", r'"\n\r\t\0"'),
        ("\x01\x1b\x7f\x9f", r'"\u{1}\u{1b}\u{7f}\u{9f}"'),
        ("café", '"café"'),
        ("e\u0301", r'"e\u{301}"'),
        ("a\u00a0b\u200bc\u2028", r'"a\u{a0}b\u{200b}c\u{2028}"'),
        ("\ue000\U000e0001", r'"\u{e000}\u{e0001}"'),
        ("a b", '"a b"'),
        ("名前👍🏽", '"名前👍🏽"'),
    ],
)
def test_namespace_in_repr_is_quoted_and_escaped(namespace, shown):
    assert repr(Entity("X", namespace)).endswith(f"namespace={shown})")
    assert repr(Instance("x", "X", namespace)).endswith(f"namespace={shown})")


def test_relation_repr_shows_fields_unescaped():
    relation = Relation('a"b', ENTITY_ID, "p\nq", OTHER_ID, "n\\s")
    assert "name='a\"b', namespace='n\\s', predicate='p\nq'" in repr(relation)


# ---- attributes and fields ----


class Point(collections.abc.Sequence):
    def __len__(self):
        return 2

    def __getitem__(self, index):
        return [3, 4][index]


@pytest.mark.parametrize(
    "value, expected",
    [
        (3, 3),
        (-(2**63), -(2**63)),
        (2**64 - 1, 2**64 - 1),
        (True, True),
        (None, None),
        (1.5, 1.5),
        (math.nan, None),
        (-math.inf, None),
        ("tier", "tier"),
        ([1, "a", None], [1, "a", None]),
        ((1, (2,)), [1, [2]]),
        ({"b": {"y": 1, "x": 2}, "a": []}, {"a": [], "b": {"x": 2, "y": 1}}),
        (frozenset(["only"]), ["only"]),
        (Point(), [3, 4]),
    ],
)
def test_attribute_values_round_trip_through_json(value, expected):
    entity = Entity("Customer")
    assert entity.set_attribute("key", value) is None
    result = entity.get_attribute("key")
    assert result == expected and type(result) is type(expected)
    if isinstance(expected, dict):
        assert list(result) == sorted(result)  # objects come back in key order


@pytest.mark.parametrize(
    "make",
    [
        lambda: Entity("E"),
        lambda: Role("R"),
        lambda: Resource("Cash", "kg"),
        lambda: Flow(CASH_ID, ENTITY_ID, OTHER_ID, 1),
        lambda: ResourceInstance(CASH_ID, ENTITY_ID),
    ],
)
def test_attributes_set_replace_and_miss(make):
    primitive = make()
    with pytest.raises(KeyError, match="^\"Attribute 'tier' not found\"$"):
        primitive.get_attribute("tier")
    primitive.set_attribute("tier", 3)
    assert primitive.get_attribute("tier") == 3
    primitive.set_attribute(key="tier", value=[1])
    assert primitive.get_attribute(key="tier") == [1]


def test_instance_fields():
    instance = Instance("alice", "Customer")
    with pytest.raises(KeyError, match="^\"Field 'age' not found\"$"):
        instance.get_field("age")
    instance.set_field("age", 42)
    assert instance.get_field("age") == 42
    assert not hasattr(instance, "get_attribute")


DEEP: list = []
for _ in range(1000):
    DEEP = [DEEP]


@pytest.mark.parametrize(
    "value, error",
    [
        (b"raw", TypeError),
        (bytearray(b"raw"), TypeError),
        ({1: "a"}, TypeError),
        (object(), TypeError),
        ([1, {"k": b"x"}], TypeError),
        (2**64, ValueError),
        (DEEP, ValueError),
    ],
)
def test_rejected_attribute_values_store_nothing(value, error):
    entity = Entity("Customer")
    entity.set_attribute("kept", "old")
    with pytest.raises(error):
        entity.set_attribute("kept", value)
    with pytest.raises(error):
        entity.set_attribute("new", value)
    assert entity.get_attribute("kept") == "old"
    with pytest.raises(KeyError):
        entity.get_attribute("new")


def test_attribute_values_are_copies():
    entity = Entity("Customer")
    stored = {"list": [1]}
    entity.set_attribute("k", stored)
    stored["list"].append(2)
    first = entity.get_attribute("k")
    first["list"].append(3)
    assert entity.get_attribute("k") == {"list": [1]}


class CallsBack(collections.abc.Sequence):
    """A one-element sequence whose element is computed by calling back into Python."""

    def __init__(self, callback):
        self.callback = callback

    def __len__(self):
        return 1

    def __getitem__(self, index):
        if index != 0:
            raise IndexError(index)
        return self.callback()


@pytest.mark.parametrize(
    "reenter, message",
    [
        (lambda entity: entity.name, "Already mutably borrowed"),
        (lambda entity: entity.get_attribute("other"), "Already mutably borrowed"),
        (lambda entity: repr(entity), "Already mutably borrowed"),
        (lambda entity: entity.set_attribute("other", 2), "Already borrowed"),
    ],
)
def test_reentrant_access_during_set_attribute_is_refused(reenter, message):
    entity = Entity("Customer")
    entity.set_attribute("other", 1)
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        entity.set_attribute("key", CallsBack(lambda: reenter(entity)))
    with pytest.raises(KeyError):
        entity.get_attribute("key")
    assert entity.get_attribute("other") == 1
    entity.set_attribute("key", CallsBack(lambda: 5))  # the object is usable again
    assert entity.get_attribute("key") == [5]


def test_reading_another_object_during_set_attribute_is_fine():
    entity, other = Entity("Customer"), Entity("Vendor")
    other.set_attribute("k", CallsBack(lambda: entity.name))
    assert other.get_attribute("k") == ["Customer"]


# ---- constructor errors ----

BAD = "not-a-uuid"


@pytest.mark.parametrize(
    "make, argument",
    [
        (lambda: Flow(BAD, BAD, BAD, 1.0), "resource_id"),
        (lambda: Flow(CASH_ID, BAD, BAD, math.nan), "from_id"),
        (lambda: Flow(CASH_ID, ENTITY_ID, BAD, 1.0), "to_id"),
        (lambda: ResourceInstance(BAD, BAD), "resource_id"),
        (lambda: ResourceInstance(CASH_ID, ENTITY_ID.upper() + "0"), "entity_id"),
        (lambda: Relation("r", BAD, "p", BAD, via_flow_id=BAD), "subject_role_id"),
        (lambda: Relation("r", ENTITY_ID, "p", "", via_flow_id=BAD), "object_role_id"),
        (lambda: Relation("r", ENTITY_ID, "p", OTHER_ID, via_flow_id=BAD), "via_flow_id"),
    ],
)
def test_identifier_arguments_are_checked_in_order(make, argument):
    with pytest.raises(ValueError, match=f"^Invalid {argument} UUID: .+"):
        make()


def test_identifiers_accept_upper_case_and_report_lower_case():
    flow = Flow(CASH_ID.upper(), ENTITY_ID, OTHER_ID, 1)
    assert flow.resource_id == CASH_ID


@pytest.mark.parametrize("quantity", [math.nan, math.inf, -math.inf, 1e29, -8e28, 10.0**300])
def test_unrepresentable_quantity(quantity):
    with pytest.raises(ValueError, match="^Invalid quantity value$"):
        Flow(CASH_ID, ENTITY_ID, OTHER_ID, quantity)


@pytest.mark.parametrize(
    "make, message",
    [
        (lambda: Entity(1), r"^argument 'name': expected str, got int$"),
        (lambda: Entity("x", b"ns"), r"^argument 'namespace': expected str, got bytes$"),
        (lambda: Role(), r"missing required argument 'name'"),
        (lambda: Entity("x", "ns", "extra"), r"takes at most 2 arguments"),
        (lambda: Entity(name="x", space="y"), r"unexpected keyword argument 'space'"),
        (lambda: Resource("Cash", None), r"^argument 'unit': expected str, got NoneType$"),
        (lambda: Flow(CASH_ID, ENTITY_ID, OTHER_ID, "1"), r"^argument 'quantity': expected float, got str$"),
        (lambda: Flow(CASH_ID, ENTITY_ID, OTHER_ID), r"missing required argument 'quantity'"),
        (lambda: Flow(BAD, 7, OTHER_ID, 1.0), r"^argument 'from_id': expected str, got int$"),
        (lambda: ResourceInstance(CASH_ID, None), r"^argument 'entity_id': expected str, got NoneType$"),
        (lambda: Instance("a", 5), r"^argument 'entity_type': expected str, got int$"),
        (lambda: Relation("r", ENTITY_ID, None, OTHER_ID), r"^argument 'predicate': expected str, got NoneType$"),
        (lambda: Relation("r", ENTITY_ID, "p", OTHER_ID, via_flow_id=1), r"^argument 'via_flow_id': "),
        (lambda: Entity("x").set_attribute(1, 2), r"^argument 'key': expected str, got int$"),
        (lambda: Entity("x").get_attribute(), r"get_attribute\(\) missing required argument 'key'"),
        (lambda: Instance("a", "b").set_field("k"), r"set_field\(\) missing required argument 'value'"),
    ],
)
def test_wrong_argument_types(make, message):
    with pytest.raises(TypeError, match=message):
        make()


def test_strings_that_are_not_unicode_scalars_are_rejected():
    with pytest.raises(UnicodeEncodeError):
        Entity("\ud800")


# ---- the classes themselves ----


@pytest.mark.parametrize(
    "cls, signature",
    [
        (Entity, "(name, namespace=None)"),
        (Role, "(name, namespace=None)"),
        (Resource, "(name, unit, namespace=None)"),
        (Flow, "(resource_id, from_id, to_id, quantity)"),
        (ResourceInstance, "(resource_id, entity_id, namespace=None)"),
        (Instance, "(name, entity_type, namespace=None)"),
        (Relation, "(name, subject_role_id, predicate, object_role_id, namespace=None, via_flow_id=None)"),
    ],
)
def test_constructor_signatures(cls, signature):
    assert str(inspect.signature(cls)) == signature


def test_method_signatures():
    assert str(inspect.signature(Entity.get_attribute)) == "(self, /, key)"
    assert str(inspect.signature(Entity.set_attribute)) == "(self, /, key, value)"
    assert str(inspect.signature(Instance.set_field)) == "(self, /, key, value)"


@pytest.mark.parametrize("cls", [Mapping, Projection])
def test_mapping_and_projection_cannot_be_built(cls):
    with pytest.raises(TypeError):
        cls()
    assert {"name", "target_format"} <= set(vars(cls))
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_properties_are_read_only():
    entity = Entity("Customer")
    with pytest.raises(AttributeError):
        entity.name = "Vendor"  # type: ignore[misc]
    with pytest.raises(AttributeError):
        entity.extra = 1  # type: ignore[attr-defined]
