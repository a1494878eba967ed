/*
 * Checks html_unescape by exact input and output pairs, then checks the table behind its named
 * references directly through detail::named_refs(). The pairs sample only a few names, so the
 * second test covers the table's size, order and uniqueness.
 */
#include "translate/html_unescape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "translate/html_entities.h"

namespace tarvel {
namespace {

TEST(HtmlUnescapeTest, Cases) {
    struct HtmlUnescapeCase {
        std::string in, out;
    };
    // Decoding is a single pass: "&amp;amp;" gives "&amp;", not "&". In "&notit;" the longest
    // known name is "not", so "it;" stays as text, while "&hellip" is left alone because that name
    // needs its semicolon. The literal "\x0C" "a" is split because a hex escape would otherwise
    // take the "a" as another digit.
    const HtmlUnescapeCase cases[] = {
        // The references Google's answers carry.
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"&#39;x&#39;", "'x'"},
        {"&quot;y&quot; &lt;z&gt;", "\"y\" <z>"},
        {"&amp;amp;", "&amp;"},
        // Named references: longest match; legacy names also without ";".
        {"&amp", "&"},
        {"&ampx", "&x"},
        {"&AMP;&AMP", "&&"},
        {"&copy2024", "©2024"},
        {"&notin;", "∉"},
        {"&notit;", "¬it;"},
        {"&hellip;", "…"},
        {"&hellip", "&hellip"},
        {"&Acy;&acy;", "Аа"},
        {"&CounterClockwiseContourIntegral;", "∳"},
        {"&NotNestedGreaterGreater;", "\u2AA2\u0338"},
        {"&fjlig;", "fj"},
        {"&nosuch;", "&nosuch;"},
        {"&;", "&;"},
        {"& &&amp;", "& &&"},
        {"a&", "a&"},
        // Numeric references.
        {"&#65;&#x42;&#X43&#68", "ABCD"},
        {"&#x0041;", "A"},
        {"&#1078;&#x436;", "жж"},
        {"&#x1F600;", "😀"},
        {"&#0;", "\uFFFD"},
        {"&#xD800;", "\uFFFD"},
        {"&#x110000;", "\uFFFD"},
        {"&#99999999999999999999;", "\uFFFD"},
        {"&#128;&#x9F;", "€Ÿ"},
        {"&#x81;", "\u0081"},
        {"&#1;", "\x01"},
        {"&#xFFFF;", "\uFFFF"},
        {"&#;", "&#;"},
        {"&#x;", "&#x;"},
        {"&#xg", "&#xg"},
        {"&#12a", "\x0C" "a"},
        // Text without references stays as it is.
        {"", ""},
        {"手 と 足", "手 と 足"},
    };
    for (const HtmlUnescapeCase& c : cases) EXPECT_EQ(html_unescape(c.in), c.out) << c.in;
}

TEST(HtmlUnescapeTest, TableIsCompleteAndSorted) {
    auto refs = detail::named_refs();
    // HTML5 defines 2231 names, 106 of them also without the semicolon.
    EXPECT_EQ(refs.size(), 2231u);
    // Names are stored with their semicolon, so the last character tells the two forms apart;
    // back() needs every name to be non-empty.
    EXPECT_EQ(std::count_if(refs.begin(), refs.end(), [](const auto& r) { return r.name.back() != ';'; }), 106);
    EXPECT_TRUE(std::is_sorted(refs.begin(), refs.end(),
                               [](const auto& a, const auto& b) { return a.name < b.name; }));
    // is_sorted lets equal neighbours pass, so duplicates need this check, which relies on the
    // order to bring them together.
    EXPECT_TRUE(std::adjacent_find(refs.begin(), refs.end(),
                                   [](const auto& a, const auto& b) { return a.name == b.name; }) == refs.end());
}

}  // namespace
}  // namespace tarvel
