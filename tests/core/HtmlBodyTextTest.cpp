// The body text of HTML documents as the viewer shows them.
#include "Services/Preview/FilePreviewSupport.h"

#include <gtest/gtest.h>

using namespace FilePreviewSupport;

TEST(HtmlBodyText, Conversions)
{
    // Entities are decoded in one pass, so &amp;lt; ends as the text &lt; and never as a bracket.
    // A carriage return and a line feed each count as a break, which makes \r\n a blank line,
    // while longer runs of breaks shrink to one blank line.
    const std::pair<const char *, const char *> rows[] = {
        // No body: the whole document; the title shows, scripts and styles go with their content.
        {"<html><head><title>T</title><style>p{}</style><script>x()</script></head></html>", "T"},
        {"<html><body>", ""},
        {"<body class=x no close", "<body class=x no close"},
        {"<HTML><BODY bgcolor=\"red\">Hi</BoDy>after", "Hi"},
        {"<body>a<script>never closed<p>gone", "a"},
        {"<body>one<br>two<br/>three</body>", "one\ntwo\nthree"},
        {"<body><p>first</p><p>second</p></body>", "first\nsecond"},
        {"<body><ul><li>a<li>b<li>c</ul></body>", "a\nb\nc"},
        {"<body>x&nbsp;&nbsp;y</body>", "x y"},
        {"<body>&#65;&#x42;&#X43;</body>", "AB&#X43;"},
        {"<body>[&#xD800;][&#99999999999;]&AMP;</body>", "[][]&"},
        {"<body>&amp;lt;b&amp;gt; &quot;q&quot; &apos;a&#39;</body>", "&lt;b&gt; \"q\" 'a'"},
        {"<body><p>a</p>\n\n\n<p>b</p><p></p><p></p></body>", "a\n\nb"},
        {"<body>  <b>bold</b>\t text  </body>", "bold text"},
        {"<body>a<!-- note -->b</body>", "a b"},
        {"<body>a<noscript>n</noscript><template>t</template>b</body>", "ab"},
        {"<body>x\r\ny</body>", "x\n\ny"},
    };
    // The input is printed on a mismatch to tell which row failed, and the remaining rows still
    // run.
    for (const auto &[html, text] : rows)
        EXPECT_EQ(htmlBodyPlainText(QString::fromUtf8(html)), QString::fromUtf8(text)) << html;
}

TEST(HtmlBodyText, Pieces)
{
    EXPECT_EQ(bodyFragment("<p>no body</p>"), "<p>no body</p>");
    EXPECT_EQ(bodyFragment("<body>open to the end"), "open to the end");
    // Tag names match in either case, and attributes or a space before the closing bracket don't
    // hide the tag.
    EXPECT_EQ(stripBlocks("a<STYLE type=x>b</style >c", {"style"}), "ac");
    EXPECT_EQ(stripBlocks("a<scripts>b</scripts>c", {"script"}), "a<scripts>b</scripts>c") << "whole tag names only";
    // 1234567 is above 1114111, the decimal form of U+10FFFF, so only the space after &copy;
    // remains.
    EXPECT_EQ(decodeEntities("&copy; &#1234567;"), "&copy; ") << "unknown names stay, values past U+10FFFF vanish";
}
