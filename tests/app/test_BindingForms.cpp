// Every argument and result form of the generated bindings, on a probe class generated and
// rewritten exactly as the script API is.
#include <string>

#include "tests/app/BindingForms.h"
#include "tests/app/ScriptTestSupport.h"

int tolua_forms_open(lua_State* L);

using testsupport::ScriptTest;

// Gives each test one global FormProbe. The retain in SetUp keeps it alive if a test drains the
// autorelease pool, and TearDown has to give that reference back.
class BindingFormsTest : public ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    tolua_forms_open(L);
    lua_settop(L, 0);
    run("probe = FormProbe:create(); probe:retain()");
  }
  void TearDown() override {
    // The release comes before the global is cleared, because the script can reach the object only
    // through that name.
    run("probe:release(); probe = nil; collectgarbage()");
    // Lets go of the objects that tests created and left to the pool without retaining them, while
    // the base fixture is still set up.
    engine::AutoreleasePool::current()->drain();
    ScriptTest::TearDown();
  }
};

// The handler count serves as the measure of ownership: setting a function adds one, replacing it
// leaves the total the same, and leaving the argument out returns to the starting count.
TEST_F(BindingFormsTest, ScriptFunctionArgumentsBecomeOwnedReferences) {
  int before = engine_->getHandlerCount();
  run("probe:setHandler(function() return 1 end)");
  EXPECT_EQ(engine_->getHandlerCount(), before + 1);
  run("probe:setHandler(function() return 2 end)");  // the old one is released
  EXPECT_EQ(engine_->getHandlerCount(), before + 1);
  run("probe:setHandler()");  // omitted: the default
  EXPECT_EQ(engine_->getHandlerCount(), before);
  // An explicit nil is not the same as an omitted argument: the default applies only when nothing
  // is passed. The count after the loop shows that the refused values left no reference behind.
  for (const char* code : {"probe:setHandler(nil)", "probe:setHandler(1)", "probe:setHandler({})"}) {
    std::string err = errorOf(code);
    EXPECT_NE(err.find("error in function 'setHandler'"), std::string::npos) << code;
    EXPECT_NE(err.find("'LUA_FUNCTION' expected"), std::string::npos) << err;
  }
  EXPECT_EQ(engine_->getHandlerCount(), before);
}

TEST_F(BindingFormsTest, NullSelfRaisesBeforeAnyArgumentIsConverted) {
  // create leaves one reference with the pool and retain adds a second. Both have to go before the
  // object is destroyed: release drops one and the drain below drops the other.
  run("dead = FormProbe:create(); dead:retain()");
  lua_getglobal(L, "dead");
  // The native pointer is taken from the proxy so that the release can be done from C++. After the
  // drain it dangles and must not be used again; from there on the test goes only through the
  // script's proxy.
  auto* dead = static_cast<FormProbe*>(tolua_tousertype(L, -1, nullptr));
  lua_pop(L, 1);
  dead->release();
  engine::AutoreleasePool::current()->drain();  // destroyed while the script holds "dead"
  // Counted after the object is gone, so that the comparison covers just the failing calls. The
  // setHandler case passes a real function, which would raise the count if it were converted
  // before self was checked.
  int before = engine_->getHandlerCount();
  struct Case {
    const char* code;
    const char* error;
  } cases[] = {
      {"dead:setHandler(function() end)", "invalid 'self' in function 'setHandler'"},
      {"dead:measure('abc', 1, 0)", "invalid 'self' in function 'measure'"},
      {"dead:describe('x')", "invalid 'self' in function 'describe'"},
      {"dead:placeAt(1, 2)", "invalid 'self' in function 'placeAt'"},  // the script's name
      {"return dead.mcBoundingBox", "invalid 'self' in accessing variable 'mcBoundingBox'"},
      {"dead.mcBoundingBox = Rect(0, 0, 1, 1)", "invalid 'self' in accessing variable 'mcBoundingBox'"},
  };
  for (const auto& c : cases) EXPECT_NE(errorOf(c.code).find(c.error), std::string::npos) << c.code;
  EXPECT_EQ(engine_->getHandlerCount(), before) << "no reference issued for a call that raised";
  run("dead = nil");
}

// The numbers after the string are both inputs and outputs: the call returns its own result first
// and then their new values. 14 equals the four characters of 'abcd' plus the 10 passed in, and 7
// is half of that. They have no defaults, so leaving them out is an argument error.
TEST_F(BindingFormsTest, OutParametersFollowTheResult) {
  run("ok, length, half = probe:measure('abcd', 10, 0)");
  lua_getglobal(L, "ok");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  EXPECT_EQ(globalNumber("length"), 14);
  EXPECT_EQ(globalNumber("half"), 7);
  EXPECT_NE(errorOf("probe:measure('abcd')").find("error in function 'measure'"), std::string::npos);
}

TEST_F(BindingFormsTest, ValueResultsAreCopiesOfTheirOwnType) {
  // Each local is changed after it has been fetched and the member is then read again. If the
  // binding handed out references, kept would be 100 and width would be 9 instead of 3. Writing
  // the whole Rect to the property is what does reach the object.
  run("probe:moveTo(3, 4)\n"
      "local p = probe:where(); p.x = 100\n"
      "kept = probe:where().x\n"
      "typeName = tolua.type(probe:where())\n"
      "probe.mcBoundingBox = Rect(1, 2, 3, 4)\n"
      "local r = probe.mcBoundingBox; r.size = Size(9, 9)\n"
      "width = probe.mcBoundingBox.size.width\n");
  EXPECT_EQ(globalNumber("kept"), 3);
  EXPECT_EQ(globalString("typeName"), "Point");
  EXPECT_EQ(globalNumber("width"), 3);
  EXPECT_NE(errorOf("probe.mcBoundingBox = 5").find("invalid type in variable assignment"), std::string::npos);
}

TEST_F(BindingFormsTest, OverloadsAndTrackedResults) {
  // Lua accepts a number wherever a string is wanted, so describe(7) matches the string overload
  // when that one is tried first and gives 'text 7'. A table fits neither overload and raises.
  // rawequal shows that returning an object the script already holds yields the same userdata, not
  // a second proxy.
  run("a = probe:describe(7); b = probe:describe('seven'); same = rawequal(probe:self(), probe)");
  EXPECT_EQ(globalString("a"), "text 7") << "the last registered overload is tried first";
  EXPECT_EQ(globalString("b"), "text seven");
  lua_getglobal(L, "same");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  EXPECT_NE(errorOf("probe:describe({})").find("error in function 'describe'"), std::string::npos);
}

// Casting a double that does not fit the integer type is undefined in C++, so the binding has to
// settle these cases itself. For int, fractions are cut toward zero, values past either end stop
// at the limit and NaN becomes 0. The narrower and unsigned types wrap instead: 300 - 256 = 44 for
// a byte, and 2^32 + 5 becomes 5. Even so, 1e300 ends at the largest unsigned value. Numeric
// strings follow Lua's rules, including hexadecimal and surrounding spaces.
TEST_F(BindingFormsTest, NumbersConvertToTheDeclaredTypeWithoutUndefinedCasts) {
  struct Case {
    const char* call;
    double expected;
  } cases[] = {
      {"probe:asInt(7.9)", 7},           {"probe:asInt(-7.9)", -7},
      {"probe:asInt('12')", 12},         {"probe:asInt(3e9)", 2147483647},
      {"probe:asInt(-1e300)", -2147483648.0}, {"probe:asInt(0/0)", 0},
      {"probe:asByte(200.5)", 200},      {"probe:asByte(300)", 44},
      {"probe:asByte(-1)", 255},         {"probe:asUnsigned(-1)", 4294967295.0},
      {"probe:asUnsigned(4294967296 + 5)", 5}, {"probe:asUnsigned(1e300)", 4294967295.0},
      {"probe:asFloat(0.5)", 0.5},       {"probe:asInt(0)", 0},
      {"probe:asInt('0')", 0},           {"probe:asInt(' 0x10 ')", 16},
      {"probe:asInt('-0')", 0},
  };
  for (const auto& c : cases) {
    std::string code = std::string("got = ") + c.call;
    run(code.c_str());
    EXPECT_EQ(globalNumber("got"), c.expected) << c.call;
  }
}

// Every argument of a call reads the value at its own position, however its check passed (the
// fast paths keep what they read for the conversion) and whether it was given or defaulted.
TEST_F(BindingFormsTest, EachArgumentReadsItsOwnPosition) {
  run("plain = PlainProbe:create(); plain:retain(); child = PlainChild:create(); child:retain()");
  // Each argument has its own weight in the sum, so a value read from the wrong position changes
  // the total: the first counts once, the object adds 100 or 200, the third counts once and the
  // fourth a thousand times. The omitted ones default to 2.5 and 29, which gives 1 + 100 + 2.5 +
  // 29000 in the first row. The row of zeros shows that a given 0 is not taken for an omitted
  // argument.
  struct Case {
    const char* call;
    double expected;
  } cases[] = {
      {"probe:combine(1, plain)", 1 + 100 + 2.5 + 29000},
      {"probe:combine(4, child, 0.25)", 4 + 200 + 0.25 + 29000},
      {"probe:combine(0, child, 0, 0)", 200},
      {"probe:combine('7', plain, '0.5', '3')", 7 + 100 + 0.5 + 3000},
      {"probe:combine(-2.9, plain, -0.5, 1)", -2 + 100 - 0.5 + 1000},
  };
  for (int round = 0; round < 2; ++round) {  // the first round fills the check caches
    for (const auto& c : cases) {
      std::string code = std::string("got = ") + c.call;
      run(code.c_str());
      EXPECT_EQ(globalNumber("got"), c.expected) << c.call << " round " << round;
    }
  }
  // Self is argument #1, so the first value in the parentheses is reported as #2. In the second
  // case nil is accepted as the object, and the first error is therefore 'x' at #4. These calls
  // run after the good rounds, when the checks have already accepted PlainProbe and PlainChild.
  struct Bad {
    const char* call;
    const char* error;
  } bad[] = {
      {"probe:combine(1, probe)", "argument #3 is 'FormProbe'; 'PlainProbe' expected."},
      {"probe:combine(1, nil, 'x')", "argument #4 is 'string'; 'number' expected."},
      {"probe:combine(plain, plain)", "argument #2 is 'PlainProbe'; 'number' expected."},
      {"probe:combine(1, plain, 1, 2, 3)", "argument #6 is 'number'; '[no object]' expected."},
  };
  for (const auto& b : bad) {
    std::string err = errorOf(b.call);
    EXPECT_NE(err.find(b.error), std::string::npos) << b.call << ": " << err;
  }
  run("plain:release(); child:release(); plain = nil; child = nil");
}

// A check that has accepted an object before looks at the metatable the object has now.
TEST_F(BindingFormsTest, ChecksSeeTheCurrentMetatable) {
  EXPECT_TRUE(engine::g_bUserdataHeaderKnown) << "the interpreter's user object layout was not recognised";
  // value is called once first, so that its check has accepted this very object before the
  // metatable is swapped for that of FormProbe.
  run("plain = PlainProbe:create(); plain:retain(); first = plain:value()\n"
      "plainMeta = getmetatable(plain)\n"
      "debug.setmetatable(plain, getmetatable(probe))");
  EXPECT_EQ(globalNumber("first"), 1);
  // The method is named through the class, because plain:value() would now be looked up in
  // FormProbe's metatable and would not test the check at all.
  EXPECT_NE(errorOf("PlainProbe.value(plain)").find("argument #1 is 'FormProbe'; 'PlainProbe' expected."),
            std::string::npos);
  // A refusal must not be remembered either: with its own metatable back, the same object is
  // accepted again.
  run("debug.setmetatable(plain, plainMeta); again = PlainProbe.value(plain)");
  EXPECT_EQ(globalNumber("again"), 1);
  run("debug.setmetatable(plain, nil)");
  EXPECT_NE(errorOf("PlainProbe.value(plain)").find("error in function 'value'"), std::string::npos);
  // The metatable has to be restored before plain:release(), which otherwise could not be found on
  // the object.
  run("debug.setmetatable(plain, plainMeta); plain:release(); plain = nil; plainMeta = nil");
}

TEST_F(BindingFormsTest, RenamedMembersReportTheirScriptName) {
  EXPECT_NE(errorOf("probe:placeAt('x')").find("error in function 'placeAt'"), std::string::npos);
  run("probe:placeAt(5, 6); px = probe:where().x");
  EXPECT_EQ(globalNumber("px"), 5);
}

// Classes without properties find methods by plain table lookup; everything scripts can see
// stays as it was: own fields, script-added methods, type names, type checks and their errors.
TEST_F(BindingFormsTest, PlainClassesKeepEveryScriptVisibleBehaviour) {
  // rawset puts twice straight into the class table, past any __newindex. child:twice() runs once
  // before a field is set and once after, so that giving an object its own fields cannot hide
  // inherited methods. The scores belong to the single objects and must still be there when the
  // same object comes back from self() or tolua.cast.
  run("plain = PlainProbe:create(); plain:retain(); child = PlainChild:create(); child:retain()\n"
      "byTable = rawequal(getmetatable(plain).__index, getmetatable(plain))\n"
      "withProperties = type(getmetatable(probe).__index)\n"
      "rawset(PlainProbe, 'twice', function(self) return self:value() * 2 end)\n"
      "beforeFields = child:twice()\n"
      "plain.score = 5; child.score = 7\n"
      "tolua.setpeer(PlainProbe:create(), {})\n"
      "results = { plain.score, child.score, plain:value(), child:value(), child:childValue(),\n"
      "            plain:twice(), child:twice(), beforeFields, plain:self().score, child:self().score,\n"
      "            tolua.cast(plain:self(), 'PlainProbe').score, plain:take(child), child:take(plain) }\n"
      "names = tolua.type(plain) .. ',' .. tolua.type(child) .. ',' .. tolua.type(child:self())\n"
      "same = rawequal(child:self(), child)\n"
      "peer = PlainChild:create(); tolua.setpeer(peer, { tag = 'own' }); peerTag = peer.tag\n"
      "missing = tostring(plain.nothing) .. ',' .. tostring(PlainChild.nothing)");
  lua_getglobal(L, "byTable");
  EXPECT_TRUE(lua_toboolean(L, -1)) << "plain classes look methods up by table";
  lua_pop(L, 1);
  EXPECT_EQ(globalString("withProperties"), "function") << "a class with properties keeps the binding's lookup";
  // In the order of the results table: the two scores, the values 1, 2 and 3, twice as 2 and 4,
  // the early 4, the scores 5, 7 and 5 read through self and cast, and last take, which gives the
  // value of the object passed in.
  const double expected[] = {5, 7, 1, 2, 3, 2, 4, 4, 5, 7, 5, 2, 1};
  lua_getglobal(L, "results");
  for (int i = 0; i < 13; ++i) {
    lua_rawgeti(L, -1, i + 1);
    EXPECT_EQ(lua_tonumber(L, -1), expected[i]) << "result " << i + 1;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  EXPECT_EQ(globalString("names"), "PlainProbe,PlainChild,PlainChild");
  lua_getglobal(L, "same");
  EXPECT_TRUE(lua_toboolean(L, -1));
  lua_pop(L, 1);
  EXPECT_EQ(globalString("peerTag"), "own");
  EXPECT_EQ(globalString("missing"), "nil,nil");

  // Checks that have accepted before still refuse other types, with the binding's own text.
  struct Case {
    // An object of a derived class is accepted where its base is expected, as in plain:take(child)
    // above, but not the other way round: childValue refuses plain. The class table is not an
    // object of its class either and is reported as 'class PlainProbe'.
    const char* code;
    const char* error;
  } cases[] = {
      {"plain:take(probe)", "error in function 'take'.\n     argument #2 is 'FormProbe'; 'PlainProbe' expected."},
      {"PlainProbe.value(probe)", "error in function 'value'.\n     argument #1 is 'FormProbe'; 'PlainProbe' expected."},
      {"PlainChild.childValue(plain)", "error in function 'childValue'.\n     argument #1 is 'PlainProbe'; 'PlainChild' expected."},
      {"PlainProbe.value(PlainProbe)", "error in function 'value'.\n     argument #1 is 'class PlainProbe'; 'PlainProbe' expected."},
      {"plain:value(1)", "error in function 'value'.\n     argument #2 is 'number'; '[no object]' expected."},
  };
  for (const auto& c : cases) {
    std::string err = errorOf(c.code);
    EXPECT_NE(err.find(c.error), std::string::npos) << c.code << ": " << err;
  }
  run("plain:release(); child:release(); plain = nil; child = nil; peer = nil");
}

TEST_F(BindingFormsTest, ScriptsExtendClassTables) {
  // Functions defined on a class table, with or without properties on its chain, reach its
  // objects and those of the classes below it; class variables still go through their setter.
  run("function PlainProbe:tripled() return self:value() * 3 end\n"
      "function PlainChild:childTripled() return self:childValue() * 3 end\n"
      "function FormProbe:doubled(n) return self:asInt(n) * 2 end\n"
      "PlainChild.label = 'child'\n"
      "FormProbe.ms_nLimit = 11\n"
      "local plain, child = PlainProbe:create(), PlainChild:create()\n"
      "results = { plain:tripled(), child:tripled(), child:childTripled(), probe:doubled(4),\n"
      "            rawget(FormProbe, 'ms_nLimit') == nil and 1 or 0 }\n"
      "label = PlainChild.label .. ',' .. tostring(PlainProbe.label)");
  const double expected[] = {3, 6, 9, 8, 1};
  lua_getglobal(L, "results");
  for (int i = 0; i < 5; ++i) {
    lua_rawgeti(L, -1, i + 1);
    EXPECT_EQ(lua_tonumber(L, -1), expected[i]) << "result " << i + 1;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  EXPECT_EQ(FormProbe::ms_nLimit, 11);
  EXPECT_EQ(globalString("label"), "child,nil");
  // The static outlives the Lua state, so it is set to 3 here to keep the 11 from reaching tests
  // that run later.
  FormProbe::ms_nLimit = 3;
}
