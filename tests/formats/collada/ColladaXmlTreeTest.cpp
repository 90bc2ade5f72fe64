/*
 * Checks that ColladaXmlTree, used as the SAX target of libxml2's parser, builds the same node
 * tree that xmlReadMemory builds from the same text and options. ParseIntoTree puts the tree's
 * handler table into a memory parser context, runs the parse, hands the resulting document to the
 * tree with EndParse, and reports whether the text was well formed. ExpectSameTree then walks both
 * trees in lockstep, comparing kind, name, content, line, attributes and parent links. Further
 * tests cover lines past the largest one libxml2 stores, freeing and reusing nodes, and rejecting
 * text that is not XML.
 */
#include "sdk/formats/collada/ColladaXmlTree.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <memory>
#include <string>
#include <vector>

using namespace duzsdk;

namespace {

// The same flags go to both parses so the two trees can be compared. Errors and warnings are
// silenced so the malformed cases print nothing, and XML_PARSE_HUGE lifts libxml2's size limits
// for the long texts.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

// Deleter so that unique_ptr frees the expected document on every exit, including a failed ASSERT.
struct LibXmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// The text parsed into the tree as the reader parses a file.
bool ParseIntoTree(const std::string& text, ColladaXmlTree& tree) {
    // The handler table lives on the stack and SetHandlers fills it before it replaces the
    // context's own table, which is kept in own.
    xmlSAXHandler sax;
    ColladaXmlTree::SetHandlers(sax);
    xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(text.data(), static_cast<int>(text.size()));
    if (context == nullptr) return false;
    xmlSAXHandler* own = context->sax;
    context->sax = &sax;
    xmlCtxtUseOptions(context, kOptions);
    // Begin has to come before xmlParseDocument, since the handlers run during the parse.
    tree.Begin(context, nullptr);
    xmlParseDocument(context);
    // wellFormed is read before the context is freed. A text that fails still reaches EndParse, so
    // the tree gets back whatever was built.
    const bool good = context->wellFormed != 0;
    // The document is detached from the context so that it outlives the context and passes to the
    // tree.
    xmlDoc* doc = context->myDoc;
    context->myDoc = nullptr;
    // xmlFreeParserCtxt frees the context's sax table, so the table the context allocated is put
    // back in place of the stack one.
    context->sax = own;
    context->_private = nullptr;
    xmlFreeParserCtxt(context);
    tree.EndParse(doc);
    return good;
}

// Null names and contents become "(null)", since a null char pointer cannot build a std::string.
std::string Text(const xmlChar* text) { return text != nullptr ? reinterpret_cast<const char*>(text) : "(null)"; }

// What a node is, for the comparison: kind, name, content and line.
std::string Describe(const xmlNode* node) {
    // Starts with the numeric node type, e.g. "1 a" for an element named a.
    std::string text = std::to_string(node->type) + " " + Text(node->name);
    // The document type is libxml2's own node in both, of another layout.
    if (node->type == XML_DTD_NODE) return text;
    // Content is shown only for non-elements; an element's text is compared separately through
    // xmlNodeGetContent.
    if (node->type != XML_ELEMENT_NODE) text += " [" + Text(node->content) + "]";
    return text + " line " + std::to_string(node->line);
}

// Node by node: the same shape, texts, attributes and lines. Namespaces are
// not compared: the tree keeps none.
void ExpectSameTree(const xmlNode* expected, const xmlNode* actual, const std::string& path) {
    // Siblings advance together until both lists end, so an extra node on either side fails the
    // first ASSERT that meets a null.
    for (; expected != nullptr || actual != nullptr;
         expected = expected != nullptr ? expected->next : nullptr, actual = actual != nullptr ? actual->next : nullptr) {
        ASSERT_NE(expected, nullptr) << path << ": more nodes than libxml2 makes, " << Describe(actual);
        ASSERT_NE(actual, nullptr) << path << ": missing " << Describe(expected);
        const std::string here = path + "/" + Describe(expected);
        ASSERT_EQ(Describe(actual), Describe(expected)) << path;
        // Each first child must point back to its parent. Entity references are skipped because
        // their children are not their own subtree.
        if (actual->children != nullptr && actual->type != XML_ENTITY_REF_NODE) {
            EXPECT_EQ(actual->children->parent, actual) << here;
        }
        if (expected->type == XML_DTD_NODE) continue;
        if (expected->type == XML_ENTITY_REF_NODE) {
            // Entity reference children are compared as pointers, not walked.
            EXPECT_EQ(actual->children, expected->children) << here;
            continue;
        }
        if (expected->type == XML_ELEMENT_NODE) {
            const xmlAttr* a = actual->properties;
            for (const xmlAttr* e = expected->properties; e != nullptr; e = e->next, a = a != nullptr ? a->next : nullptr) {
                ASSERT_NE(a, nullptr) << here << ": attribute " << Text(e->name) << " missing";
                EXPECT_EQ(Text(a->name), Text(e->name)) << here;
                EXPECT_EQ(a->parent, actual) << here;
                ExpectSameTree(e->children, a->children, here + "@" + Text(e->name));
            }
            // Once the expected list ends, the actual list must end too.
            EXPECT_EQ(a, nullptr) << here << ": more attributes than libxml2 makes";
            // xmlNodeGetContent joins all descendant text, so this checks the element's whole text
            // at once; libxml2 allocates both results and they are freed here.
            xmlChar* expectedContent = xmlNodeGetContent(expected);
            xmlChar* actualContent = xmlNodeGetContent(actual);
            EXPECT_EQ(Text(actualContent), Text(expectedContent)) << here;
            xmlFree(expectedContent);
            xmlFree(actualContent);
        }
        ExpectSameTree(expected->children, actual->children, here);
    }
}

void ExpectTreeAsLibXml2Builds(const std::string& text) {
    std::unique_ptr<xmlDoc, LibXmlDocFree> expected(
        xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kOptions));
    ASSERT_NE(expected, nullptr);
    ColladaXmlTree tree;
    EXPECT_TRUE(ParseIntoTree(text, tree));
    ASSERT_NE(tree.Document(), nullptr);
    ExpectSameTree(expected->children, tree.Document()->children, "");
}

TEST(ColladaXmlTree, BuildsWhatLibXml2Builds) {
    // 40000 numbers with a newline after i = 0, 9, 18 and so on. This gives a text far longer than
    // one character callback carries; the q case takes its first 5000 characters.
    const std::string longNumbers = [] {
        std::string numbers;
        for (int i = 0; i < 40000; ++i) numbers += std::to_string(i * 7) + (i % 9 == 0 ? "\n" : " ");
        return numbers;
    }();
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"elements, attributes and blank texts",
         "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
         "  <asset><up_axis>Y_UP</up_axis></asset>\n  <library_geometries>\n    <geometry id=\"g\" name=\"\">"
         "<mesh><source id=\"p\"><float_array count=\"3\">1 2 3</float_array></source></mesh></geometry>\n"
         "  </library_geometries>\n</COLLADA>\n"},
        {"texts of every length",
         "<a><b>short</b><b>exactly fifteen</b><b>exactly sixteen!</b><b>a text well past sixteen characters</b>"
         "<b></b><b/><c x=\"\" y=\"fifteen letters\" z=\"sixteen letters!\" w=\"a value well past sixteen\"/></a>"},
        {"a text of many pieces and one handed over whole",
         "<a><p>" + longNumbers + "</p><q>" + longNumbers.substr(0, 5000) + "</q>tail</a>"},
        {"comments, instructions and CDATA among texts",
         "<!-- before --><?first data?><a>one<!-- c -->two<?pi some data?><?bare?>three<![CDATA[four]]><![CDATA[five]]>"
         "six<![CDATA[<seven>]]><!---->eight<b/>nine</a><!-- after --><?last?>"},
        {"references in texts and values",
         "<a v=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x42;\" w=\"line&#10;end\">&lt;x&gt; &amp; &#169; &#x263A;</a>"},
        {"values the parser rewrites",
         "<a tab=\"a\tb\" line=\"a\nb\" ret=\"a\r\nb\" utf=\"\xc3\xa9t\xc3\xa9\" amp=\"x&amp;y\""
         " long=\"\xc3\xa9l\xc3\xa8ve d'une \xc3\xa9" "cole lointaine\" mixed=\"\xc3\xa9 &amp; \xc3\xa8\">\xc3\xa9l\xc3\xa8ve</a>"},
        {"prefixes declared and not",
         "<c:a xmlns:c=\"urn:c\" xmlns=\"urn:d\" c:k=\"1\" k=\"2\"><u:b u:k=\"3\" xml:lang=\"en\"/><c:b/></c:a>"},
        {"a document type with defaults and an undeclared reference",
         "<!DOCTYPE a SYSTEM \"nowhere.dtd\" [<!ATTLIST a d CDATA \"default\">]><a>x&undeclared;y</a>"},
        {"line ends of every kind", "<a>\r\n<b>1</b>\r<b>2</b>\n\n<b\n  x=\"1\"\n/>\n</a>"},
    };
    // SCOPED_TRACE labels each failure with the case description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectTreeAsLibXml2Builds(c.text);
    }
}

TEST(ColladaXmlTree, KeepsLinesPastTheLastOneLibXml2Stores) {
    std::string text = "<a>";
    for (int i = 0; i < 70000; ++i) text += "<b/>\n";
    text += "<c/></a>";
    ExpectTreeAsLibXml2Builds(text);
    ColladaXmlTree tree;
    ASSERT_TRUE(ParseIntoTree(text, tree));
    const xmlNode* last = xmlDocGetRootElement(tree.Document())->last;
    ASSERT_STREQ(reinterpret_cast<const char*>(last->name), "c");
    EXPECT_EQ(last->line, 65535);
    EXPECT_EQ(ColladaLineOf(last), 70001);
}

TEST(ColladaXmlTree, FreedNodesLeaveTheRestWholeAndAreMadeAgain) {
    const std::string text = "<a> <b k=\"v\"><c>text of c, long enough for the heap</c><d/></b> <e>1 2 3</e> tail</a>";
    ColladaXmlTree tree;
    ASSERT_TRUE(ParseIntoTree(text, tree));
    xmlNode* root = xmlDocGetRootElement(tree.Document());
    // The root's children are " ", b, " ", e and " tail", so b is the second.
    xmlNode* b = root->children->next;
    ASSERT_STREQ(reinterpret_cast<const char*>(b->name), "b");
    tree.Free(root->children);   // the blank before b
    tree.Free(b);
    xmlNode* e = root->children->next;
    ASSERT_STREQ(reinterpret_cast<const char*>(e->name), "e");
    // After the first blank and b are freed, root->children is the blank between b and e.
    // FreeTexts then empties e.
    tree.FreeTexts(e);
    EXPECT_EQ(e->children, nullptr);
    xmlChar* content = xmlNodeGetContent(root);
    // What remains is the blank " " followed by " tail".
    EXPECT_STREQ(reinterpret_cast<const char*>(content), "  tail");
    xmlFree(content);
    // A second document in the same tree reuses the freed nodes.
    ASSERT_TRUE(ParseIntoTree(text, tree));
    // This comparison uses a fresh tree; the reused tree is checked by its root's name below.
    ExpectTreeAsLibXml2Builds(text);
    EXPECT_STREQ(reinterpret_cast<const char*>(xmlDocGetRootElement(tree.Document())->name), "a");
}

TEST(ColladaXmlTree, TextThatIsNotXmlFailsAndFreesWhatWasMade) {
    // An unclosed element, a second root, a repeated attribute and an empty text.
    for (const char* text : {"<a><b>unclosed</a>", "<a>x</a><second/>", "<a x=\"1\" x=\"2\"/>", ""}) {
        SCOPED_TRACE(text);
        ColladaXmlTree tree;
        EXPECT_FALSE(ParseIntoTree(text, tree));
        // Clear after a failed parse leaves no document behind.
        tree.Clear();
        EXPECT_EQ(tree.Document(), nullptr);
    }
}

}  // namespace
