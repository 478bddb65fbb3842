#include "xml.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sidlow {
namespace {

/// The elements that the reader gives, as `name attribute=value ...`, separated by " | ".
std::string seen(std::string_view xml) {
  std::string result;
  XmlReader reader(xml);
  while (const auto element = reader.next()) {
    if (!result.empty()) result += " | ";
    result += element->name;
    for (const auto& [name, value] : element->attributes) {
      result += ' ';
      result.append(name).append("=").append(value);
    }
  }
  return result;
}

TEST(Xml, SeesTheElementsAndAttributesOfAWellFormedDocument) {
  const std::initializer_list<std::pair<std::string_view, std::string_view>> cases = {
      {"<a><!----><!-- - <b/> --><!-->--><!--->--><!-- 'it\"s' > --><c/></a>", "a | c"},
      {"<a><!--> <b/> --><!---> <b/> --><c/></a>", "a | c"},
      {"<a><![CDATA[<b/> ]] > ]]><![CDATA[]]><c/></a>", "a | c"},
      {R"(<?xml version="1.0"?><?pi?><a><?pi <b/> > "?><c/></a><?pi ? >?>)", "a | c"},
      {R"(<!DOCTYPE a SYSTEM "x>y" [
         <!ENTITY e "<b/>]>"> <!ENTITY % p ''> %p; <!ATTLIST a x CDATA '>'>
         <!ELEMENT a ANY> <!-- it's ]> --> <?pi ]>'?> ]
       ><a><c/></a>)",
       "a | c"},
      {R"(<!DOCTYPE a PUBLIC "-//x//EN" 'a]b.dtd'><a/>)", "a"},
      {R"(<a x="b>c" y='/>' z="/"><b/></a>)", "a x=b>c y=/> z=/ | b"},
      {"<a\r\n\tx=\"1\"\t\r\ny = '2'\r\n/>", "a x=1 y=2"},
      {R"(<a x='"' y="'" z=''/>)", "a x=\" y=' z="},
      {R"(<p:a xmlns:p="u" p:x="1"><p:option name="n"/><p:b></p:b ></p:a >)",
       "p:a xmlns:p=u p:x=1 | p:option name=n | p:b"},
      {R"(<_-.·é x="&amp;&lt;&#60;&#x3C;"/>)", "_-.·é x=&amp;&lt;&#60;&#x3C;"},
  };
  for (const auto& [xml, elements] : cases) EXPECT_EQ(seen(xml), elements) << xml;
}

TEST(Xml, StopsAtAFaultAndKeepsWhatCameBefore) {
  const std::initializer_list<std::pair<std::string_view, std::string_view>> cases = {
      {R"(<a><b x="1")", "a"},
      {"<a></b><c/>", "a"},
      {"<a><1b/><c/>", "a"},
      {"<a><!-- -- --><c/></a>", "a"},
      {"<a><!-- ---><c/></a>", "a"},
      {"<a><!-- <c/>", "a"},
      {R"(<a><??><c/></a>)", "a"},
      {"<a><!DOCTYPE a><c/></a>", "a"},
      {"<![CDATA[x]]><a/>", ""},
      {"<!DOCTYPE a [<!-- x ]><a/>", ""},
      {"<!DOCTYPE a [<!ENTITY e 'x>]><a/>", ""},
      {"<!DOCTYPE a [ x ]><a/>", ""},
  };
  for (const auto& [xml, elements] : cases) EXPECT_EQ(seen(xml), elements) << xml;
}

TEST(Xml, AnAttributeThatCannotBeReadEndsOnlyItsElementsList) {
  const std::initializer_list<std::pair<std::string_view, std::string_view>> cases = {
      {R"(<a><b x="1" y/><c/></a>)", "a | b x=1 | c"},
      {R"(<a><b x="1"y="2"/><c/></a>)", "a | b x=1 | c"},
      {R"(<a><b x="1"y="2"><c/></b><d/></a>)", "a | b x=1 | c | d"},
      {R"(<a><b x="1" y=2 z="3"><c/></b></a>)", "a | b x=1 | c"},
      {R"(<a><b x="1" / ><c/></b></a>)", "a | b x=1 | c"},
      {R"(<a><b x="<" y="&"/><c/></a>)", "a | b x=< y=& | c"},
  };
  for (const auto& [xml, elements] : cases) EXPECT_EQ(seen(xml), elements) << xml;
}

}  // namespace
}  // namespace sidlow
