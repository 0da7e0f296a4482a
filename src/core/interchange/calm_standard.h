// Standard CALM: a graph as a document that the official CALM schemas of releases 1.0, 1.1
// and 1.2 accept, and any CALM architecture read into a graph.
//
// Export. Nodes are the entities, relationships the flows and the entities' associations;
// every other record of the graph is kept under "kiv:" keys so that the import gives the
// same graph back (a standard export of the import is the same document, byte for byte).
// - The document: "$schema" (the release's calm.json), "metadata" (an object: "kiv:exported",
//   "kiv:standard" (the release), "kiv:version", "kiv:timestamp" when known, and one array
//   per non-empty collection: "kiv:resources", "kiv:resource_instances", "kiv:roles",
//   "kiv:relations", "kiv:entity_instances", "kiv:patterns", "kiv:policies", "kiv:metrics",
//   "kiv:mappings", "kiv:projections", "kiv:concept_changes", "kiv:units" and
//   "kiv:dimensions" (those the model declared); see calm_kiv_records.h), "nodes" and
//   "relationships". Keys in ascending byte order, two-space indentation.
// - An entity is a node. "node-type": the "node_type" text of the first CALM mapping's
//   rule for the entity, else the entity's "node-type" attribute (a non-empty text), else
//   "actor". "description": the "description" attribute (a text), else a sentence naming
//   the entity. "interfaces", "details" and "controls": the attributes of those names when
//   they have the shape CALM gives them. Every other attribute but "unique-id", "name",
//   "metadata" and "associations" is a member of the node under its own key. "metadata":
//   the members of an object-valued "metadata" attribute, of the mapping rule's "metadata"
//   and of the CALM projection's override (keys starting with "kiv:" left out), then
//   "kiv:primitive" ("Entity"), "kiv:namespace", "kiv:attributes" (all attributes,
//   exactly), "kiv:entity_version", "kiv:replaces" and "kiv:changes" when present, and
//   "kiv:id" when the node's "unique-id" is not the entity's id.
// - "unique-id": the entity's "unique-id" attribute when it is a text no other node or
//   relationship holds and no other entity has as id (a node read from a CALM document
//   keeps its id), else the entity's id. Relationships: a flow's id; an association's
//   "unique-id" member when free, else "association-{owner id}-{position}".
// - A flow is a "connects" relationship from its source's node to its target's node, with
//   "kiv:primitive" ("Flow"), "kiv:resource" (the resource id), "kiv:quantity" (decimal
//   text), "kiv:unit" (the resource's unit symbol), "kiv:namespace", "kiv:attributes" and
//   "kiv:id" (when needed) in its metadata; a "protocol" from the mapping rule of its
//   resource or its own "protocol" attribute when that is one CALM names; a "description"
//   from its "description" attribute or a sentence.
// - An association ({"target": entity id, "type": text, ...} in the owner's "associations"
//   attribute) whose target is an entity of the graph is a relationship whose form follows
//   its type (compared ignoring ASCII case, with "_" and " " read as "-"): "composed-of",
//   "composition", "contains", "aggregation", "aggregates", "has-part" or "consists-of" give
//   "composed-of" (the owner contains the target); "deployed-in", "deployed-on",
//   "runs-in", "runs-on", "hosted-in" or "hosted-on" give "deployed-in" (the owner is
//   deployed in the target); "connects", "connects-to" or "connection" give "connects"
//   (owner to target); any other type gives "interacts" (the owner is the actor). Its
//   metadata holds "kiv:primitive" ("Association") and "kiv:type"; "description",
//   "protocol", "metadata" members and, for "connects", "source-interfaces" and
//   "destination-interfaces" (arrays of texts) of the association are carried over.
//   Associations to targets that are no entity of the graph stay in the attribute only.
//
// Import. Nodes whose metadata says "kiv:primitive": "Entity" are restored from their
// "kiv:" members, relationships saying "Flow" become flows, and the "kiv:" collections of
// the document's metadata become records again; an "Association" relationship is skipped
// when every node it names was restored that way (their attributes hold it). Everything
// else is read as CALM:
// - Every node (actor, system, service, database, network, ldap, webclient, data-asset,
//   ecosystem or a custom type) becomes an entity in the default namespace named by its
//   "name" (its "unique-id" when it has none), whose attributes are all the node's members
//   but "name", under their own keys ("unique-id", "node-type", "description",
//   "interfaces", "metadata", "details", "controls", "development-language", ...). Its id
//   is derived from its name; when an earlier node took that id, from "calm:{unique-id}"
//   (then with "#2", "#3", ... appended until free).
// - "connects", "interacts", "composed-of" and "deployed-in" relationships become
//   associations, one per pair of nodes they join: source to destination, actor to each
//   node, container to each node, and each node to its container respectively. The
//   association ({"target", "type"}) has the relationship's form as "type" and keeps the
//   relationship's other members ("unique-id", "description", "protocol", "metadata",
//   ...), and for "connects" the interfaces of the two ends as "source-interfaces" and
//   "destination-interfaces". "options" relationships (choices between alternatives) and
//   the document's own "controls", "flows" and "adrs" have no counterpart in a graph and
//   are not read.
// Problems end the import with an error and no graph (see the messages in the import).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "graph/graph.h"
#include "interchange/calm_export.h"
#include "interchange/calm_import.h"

namespace kiv::interchange {

enum class CalmRelease { V1_0, V1_1, V1_2 };

// "1.0", "1.1", "1.2".
std::optional<CalmRelease> calm_release_from_text(std::string_view text);
std::string_view calm_release_text(CalmRelease release);
// "https://calm.finos.org/release/{release}/meta/calm.json".
std::string calm_schema_url(CalmRelease release);

// "Unsupported CALM release '{text}': expected 1.0, 1.1 or 1.2".
std::string unsupported_calm_release_message(std::string_view text);

// The standard document as pretty JSON text. The options' timestamp is written as
// "kiv:timestamp"; warnings are not used.
std::string export_calm_standard(const graph::Graph& graph, CalmRelease release,
                                 const CalmExportOptions& options);

// Errors: InvalidJson with the JSON reader's message, else Import with the import's.
std::expected<graph::Graph, CalmImportError> import_calm_architecture(std::string_view json_text);

}  // namespace kiv::interchange
