// Lexical rules: whitespace, comments, identifiers, keywords with a boundary, strings,
// numbers, versions and booleans.
#pragma once

#include "parser/grammar/notation.h"
#include "parser/grammar/rules.h"

namespace kiv::parser::grammar {

// clang-format off
struct WHITESPACE : Silent<R::WHITESPACE, Choice<L<" ">, L<"\t">, L<"\r">, L<"\n">>> {};
struct COMMENT : Silent<R::COMMENT, L<"//">, Star<Not<L<"\n">>, ANY>> {};

struct identifier : Atomic<R::identifier,
    Choice<LETTER, L<"_">>, Star<Choice<LETTER, NUMBER, L<"_">>>> {};

// `in` needs whitespace right after it, so it does not match the start of `inventory`.
struct in_keyword : Atomic<R::in_keyword, I<"in">, Plus<WHITESPACE>> {};

// Used only as a negative lookahead: one of the sixteen declaration words as a whole word.
struct declaration_keyword : Atomic<R::declaration_keyword,
    Choice<I<"entity">, I<"resource">, I<"flow">, I<"pattern">, I<"role">, I<"relation">, I<"instance">,
           I<"policy">, I<"conceptchange">, I<"metric">, I<"mapping">, I<"projection">, I<"dimension">,
           I<"unit">, I<"import">, I<"export">>,
    Not<Choice<LETTER, NUMBER, L<"_">>>> {};

struct string_literal : Atomic<R::string_literal, L<"\"">, Star<string_content>, L<"\"">> {};
struct string_content : Atomic<R::string_content,
    Choice<escape_sequence, Seq<Not<L<"\"">>, Not<L<"\\">>, ANY>>> {};
struct escape_sequence : Atomic<R::escape_sequence,
    Choice<L<"\\\\">, L<"\\\"">, L<"\\n">, L<"\\r">, L<"\\t">, Seq<L<"\\u{">, Repeat<1, 6, HEX>, L<"}">>>> {};
struct multiline_string : Atomic<R::multiline_string,
    L<"\"\"\"">, Star<Not<L<"\"\"\"">>, ANY>, L<"\"\"\"">> {};
struct name : Normal<R::name, Choice<multiline_string, string_literal>> {};

struct number : Atomic<R::number, Opt<L<"-">>, Plus<DIGIT>, Opt<L<".">, Plus<DIGIT>>> {};
struct version : Atomic<R::version, Plus<DIGIT>, L<".">, Plus<DIGIT>, L<".">, Plus<DIGIT>> {};
struct boolean : Normal<R::boolean, Choice<I<"true">, I<"false">>> {};
// clang-format on

}  // namespace kiv::parser::grammar
