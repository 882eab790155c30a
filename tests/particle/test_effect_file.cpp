// Whole effect files and bundles made by kivo-fx: every field reaches the runtime, every
// damaged file is refused, and a running effect stops allocating once the pool is full.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "ParticleTestSupport.h"
#include "particle/GeneratorData.h"
#include "particle/Particle.h"
#include "particle/ParticleSpace.h"
#include "particle/ParticleSystemData.h"

using ptest::ReadFixture;

namespace {

// The stream is local, so a caller that needs its offset or failure state must build one itself,
// as the truncation test does.
bool LoadEffect(const std::vector<unsigned char>& bytes, ParticleSystemData& out) {
  particle::InputStream in(bytes.data(), static_cast<int32_t>(bytes.size()), particle::ENDIAN_BIG);
  return out.LoadFromStream(in);
}

// The ".bin" entry holds several records and must go through LoadBundle; the others are single
// effects.
const char* const kFixtures[] = {"all_fields.par", "typical.par", "bundle.bin", "path.par"};

}  // namespace

// Compares each loaded value with the one written in the fixture's description. Most differ from
// the defaults, so a skipped or swapped field shows up; the second generator covers the defaults.
TEST(ParticleEffectFile, EveryFieldOfTheDescriptionReachesTheDefinition) {
  ptest::QuietLog quiet;
  ParticleSystemData e;
  ASSERT_TRUE(LoadEffect(ReadFixture("all_fields.par"), e));
  EXPECT_STREQ(e.m_strName.Data(), "all_fields");
  EXPECT_EQ(e.m_nReserved, 77);
  EXPECT_EQ(e.m_fAnchorX, 12.5f);
  EXPECT_EQ(e.m_fAnchorY, -3.25f);
  EXPECT_EQ(e.m_fReserved, 0.75f);
  EXPECT_FALSE(e.m_bLoop);
  ASSERT_EQ(e.m_vecGenerators.size(), 2u);

  const GeneratorData& g = *e.m_vecGenerators[0];
  EXPECT_STREQ(g.m_strName.Data(), "first");
  EXPECT_TRUE(g.m_bWorldSpace);
  ASSERT_EQ(g.m_vecSpaces.size(), 5u);
  const GeneratorSpace& line = *g.m_vecSpaces[1];
  EXPECT_EQ(line.m_nKind, SPACE_LINE);
  EXPECT_EQ(line.m_fWeight, 2.0f);
  EXPECT_EQ(line.m_kOrigin.m_fX, -10.0f);
  // The cast is valid only for SPACE_LINE, the kind checked above. The end point belongs to the
  // derived type, while the origin is in the base.
  EXPECT_EQ(static_cast<const LineGeneratorSpace&>(line).m_kEnd.m_fX, 10.0f);
  EXPECT_EQ(line.m_fPeriod, 0.5f);
  EXPECT_EQ(line.m_nTraversal, 2);
  EXPECT_EQ(line.m_fPhase, 0.25f);
  EXPECT_TRUE(line.m_bReverse);
  EXPECT_EQ(line.m_nDirectionMode, 1);
  EXPECT_EQ(g.m_vecSpaces[2]->m_fExtentX, 30.0f);
  EXPECT_EQ(g.m_vecSpaces[3]->m_fExtentX, 7.9f);
  EXPECT_EQ(g.m_vecSpaces[4]->m_nKind, SPACE_PATH);

  const GeneratorBehaviour& b = *g.m_pBehaviour;
  EXPECT_EQ(b.getNumber(), 123);
  EXPECT_EQ(b.m_fDuration, 5.0f);
  EXPECT_EQ(b.m_fDelay, 0.5f);
  EXPECT_FALSE(b.m_bLoop);
  EXPECT_FALSE(b.m_bContinuous);
  EXPECT_TRUE(b.List(17).IsActive() && b.List(17).IsLoop());
  EXPECT_EQ(b.List(17).StartTime(), 0.25f);
  EXPECT_TRUE(b.List(1).IsMixed());
  EXPECT_FALSE(b.List(16).IsActive());
  // Starting value, overwritten by the call: GetValueAt reports success even for a list that is
  // not active.
  FloatValue life;
  ASSERT_TRUE(b.FloatAt(16).GetValueAt(3.0f, life));
  EXPECT_EQ(life.Get(), 1.0f);  // inactive: the default

  const ParticleBehaviour& pb = *g.m_pParticleBehaviour;
  EXPECT_FALSE(pb.m_bRemoveDead);
  EXPECT_EQ(pb.m_fLifeSpan, 2.5f);
  EXPECT_TRUE(pb.m_bAlignToDirection);
  EXPECT_EQ(pb.ActiveCount(), 1);
  EXPECT_TRUE(pb.List(15).IsMixed());

  const ParticleRender& r = *g.m_pRender;
  EXPECT_STREQ(r.m_strTexture.Data(), "particles/textures/smoke/a.png");
  EXPECT_EQ(r.m_nSourceBlend, 1);
  EXPECT_EQ(r.m_nDestBlend, 771);
  EXPECT_FALSE(r.m_bReserved);
  EXPECT_EQ(r.m_nColumns, 2);
  EXPECT_EQ(r.m_nRows, 3);
  EXPECT_EQ(r.m_nTicksPerCell, 4);
  EXPECT_TRUE(r.m_bRepeatU && r.m_bRepeatV);
  EXPECT_EQ(r.m_fScrollU, 0.1f);
  EXPECT_EQ(r.m_fScrollV, 0.2f);
  EXPECT_EQ(r.m_fScrollSpeedU, 0.3f);
  EXPECT_EQ(r.m_fScrollSpeedV, 0.4f);
  EXPECT_FALSE(r.m_bLoopCells);
  EXPECT_EQ(r.m_fTextureSpin, 1.5f);
  EXPECT_EQ(r.m_fTextureAngle, -0.5f);

  ASSERT_EQ(g.m_vecModifiers.size(), 2u);  // the unknown type 7 made nothing
  const auto& force = static_cast<const GenericForce&>(*g.m_vecModifiers[0]);
  const auto& friction = static_cast<const AirFriction&>(*g.m_vecModifiers[1]);
  // The casts above are unchecked, so the type numbers confirm them: 0 is the force and 1 the
  // friction, in file order.
  EXPECT_EQ(force.GetType(), 0);
  EXPECT_EQ(force.m_kForce.m_fX, 1.0f);
  EXPECT_EQ(force.m_fStrength, 3.0f);
  EXPECT_EQ(force.m_fWeightFactor, 2.0f);
  EXPECT_EQ(friction.GetType(), 1);
  EXPECT_EQ(friction.m_fCoefficient, 0.25f);
  EXPECT_EQ(friction.m_fSizeFactor, 4.0f);

  // The second generator is all defaults; its texture has no folder to rewrite.
  const GeneratorData& d = *e.m_vecGenerators[1];
  EXPECT_STREQ(d.m_pRender->m_strTexture.Data(), "plain.png");
  EXPECT_EQ(d.m_pBehaviour->getNumber(), 50);
  EXPECT_TRUE(d.m_pParticleBehaviour->m_bRemoveDead);
  EXPECT_EQ(d.m_pRender->m_nColumns, 1);
  EXPECT_TRUE(d.m_pRender->m_bLoopCells);
  EXPECT_TRUE(d.m_vecSpaces.empty());
}

TEST(ParticleEffectFile, TexturePathsMoveIntoTheTextureFolder) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"fx/smoke/a.png", "particles/textures/smoke/a.png"},
               {"x/y.png", "particles/textures/y.png"},
               {"y.png", "y.png"},
               {"/y.png", "particles/textures/y.png"},
               {"", ""}};
  // Everything before the first slash is replaced by "particles/textures". "fx/smoke/a.png" loses
  // only "fx", "/y.png" has an empty first part, and a name without a slash stays as it is.
  for (const Case& c : cases) {
    particle::CONSTANT_Utf8 path(c.in);
    ParticleRender::RewriteTexturePath(path);
    EXPECT_STREQ(path.Data(), c.out);
  }
}

TEST(ParticleEffectFile, BundlesHoldRecordsBackToBack) {
  std::vector<unsigned char> bytes = ReadFixture("bundle.bin");
  particle::InputStream in(bytes.data(), static_cast<int32_t>(bytes.size()), particle::ENDIAN_BIG);
  std::vector<std::unique_ptr<ParticleSystemData>> effects;
  ASSERT_TRUE(ParticleSystemData::LoadBundle(in, effects));
  ASSERT_EQ(effects.size(), 2u);
  EXPECT_STREQ(effects[0]->m_strName.Data(), "one");
  EXPECT_STREQ(effects[1]->m_strName.Data(), "two");
  EXPECT_FALSE(effects[1]->m_bLoop);
  EXPECT_EQ(effects[1]->m_vecGenerators[0]->m_vecModifiers.size(), 1u);
  // Nothing left over means that the second record ended exactly at the end of the data.
  EXPECT_EQ(in.Available(), 0);
}

TEST(ParticleEffectFile, EveryTruncationIsRefusedAndLogged) {
  ptest::QuietLog quiet;
  for (const char* name : kFixtures) {
    std::vector<unsigned char> whole = ReadFixture(name);
    bool bundle = std::string(name).find(".bin") != std::string::npos;
    // Tries each prefix from empty up to one byte short; the full length is left out because it
    // loads.
    for (size_t len = 0; len < whole.size(); ++len) {
      // An exact-size copy, so a read past the end trips the sanitizer.
      std::unique_ptr<unsigned char[]> cut(new unsigned char[len ? len : 1]);
      std::copy(whole.begin(), whole.begin() + static_cast<long>(len), cut.get());
      // An empty prefix passes null with length 0, which must fail like any other cut.
      particle::InputStream in(len ? cut.get() : nullptr, static_cast<int32_t>(len), particle::ENDIAN_BIG);
      if (bundle) {
        std::vector<std::unique_ptr<ParticleSystemData>> effects;
        ASSERT_FALSE(ParticleSystemData::LoadBundle(in, effects)) << name << " " << len;
        // A cut in the second record must also discard the first, which was already complete, so
        // the caller never gets part of a bundle.
        EXPECT_TRUE(effects.empty());
      } else {
        ParticleSystemData e;
        ASSERT_FALSE(e.LoadFromStream(in)) << name << " " << len;
        EXPECT_FALSE(e.IsLoaded());
        // A refused effect must not keep the generators it had read before the cut.
        EXPECT_TRUE(e.m_vecGenerators.empty()) << name << " " << len;
      }
      ASSERT_TRUE(in.Failed());
      EXPECT_LE(in.Offset(), static_cast<int32_t>(len));
    }
  }
  std::vector<unsigned char> whole = ReadFixture("typical.par");
  // After the resize, size() is the shortened length. The failing read therefore sits at an offset
  // equal to the length, just past the last byte, and the log line must show the same number
  // twice.
  whole.resize(whole.size() - 1);
  ParticleSystemData e;
  EXPECT_FALSE(LoadEffect(whole, e));
  std::string line = ptest::QuietLog::Last();
  EXPECT_NE(line.find("typical"), std::string::npos) << line;
  EXPECT_NE(line.find("InputStream::ReadByte(offset:" + std::to_string(whole.size()) + ",length:" +
                      std::to_string(whole.size()) + ")"),
            std::string::npos)
      << line;
}

// Small files can describe huge tables. Each case must be refused by the check named in its
// diagnostic, and before the memory for the tables has been taken.
TEST(ParticleEffectFile, TablesBeyondWhatTheDataAllowsAreRefused) {
  ptest::QuietLog quiet;
  struct Case {
    const char* file;
    const char* diagnostic;
  } cases[] = {
      {"expanding.par", "InputStream::Allow"},  // many long lists together
      {"huge_circle.par", "GeneratorSpace::InitGeneratorSpace"},
      {"long_line.par", "ListObject::CreateArray"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> bytes = ReadFixture(c.file);
    ParticleSystemData e;
    // Declared outside the block so that the window has closed, and counting has stopped, before
    // the comparisons build their strings.
    size_t allocated;
    {
      ptest::AllocationWindow window;
      EXPECT_FALSE(LoadEffect(bytes, e)) << c.file;
      allocated = window.Bytes();
    }
    // The limit grows with the file: a fixed base, an allowance per input byte, and 1 MiB (1 <<
    // 20) on top for other allocations made on the way to the refusal.
    EXPECT_LT(allocated, particle::InputStream::kAllowanceBase +
                             particle::InputStream::kAllowancePerByte * bytes.size() + (1u << 20))
        << c.file;
    EXPECT_NE(ptest::QuietLog::Last().find(c.diagnostic), std::string::npos) << ptest::QuietLog::Last();
  }
}

TEST(ParticleEffectFile, DumpAndEncodeGiveTheSameBytesBack) {
  for (const char* name : kFixtures) {
    std::string src = std::string(PARTICLE_FIXTURES) + "/" + name;
    // The names contain the process id, so test processes running at the same time do not
    // overwrite each other's files.
    std::string json = ptest::TempPath("particle_roundtrip.json");
    std::string again = ptest::TempPath("particle_roundtrip.out");
    std::string dump = std::string(KIVO_FX) + " dump '" + src + "' > '" + json + "'";
    std::string encode = std::string(KIVO_FX) + " encode '" + json + "' '" + again + "'";
    ASSERT_EQ(std::system(dump.c_str()), 0) << dump;
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
    std::ifstream in(again, std::ios::binary);
    std::vector<unsigned char> back((std::istreambuf_iterator<char>(in)), {});
    // Comparing raw bytes is stricter than comparing loaded effects: it also catches a value that
    // the text form rounds or drops.
    EXPECT_EQ(back, ReadFixture(name)) << name;
    remove(json.c_str());
    remove(again.c_str());
  }
}

TEST(ParticleEffectFile, StepsAllocateNothingOnceThePoolIsFull) {
  // The pool is shared by the whole process, so it is initialised again here; otherwise earlier
  // tests could affect how full it is.
  ParticleSpace::Init();
  // A fixed seed makes the drand48 family return the same sequence on each run.
  srand48(9);
  ParticleUtil::InitUtil();
  auto r = ptest::Launch("typical");
  int steps = 0;
  // The cap of 300 steps, ten seconds of effect time at 1/30 s each, keeps an effect that never
  // fills the pool from looping forever; the assertion below then fails.
  while (ParticleSpace::sourceCount < ParticleSpace::kPoolSize && steps < 300) {
    r->Step();
    ++steps;
  }
  ASSERT_EQ(ParticleSpace::sourceCount, ParticleSpace::kPoolSize);
  // Two more seconds run outside the window, so that first-time growth is over before counting
  // starts.
  r->Step(60);  // births now come from the recycle stack as particles die
  size_t allocations;
  size_t live;
  {
    ptest::AllocationWindow window;
    r->Step(60);
    allocations = window.Count();
    // Live only walks existing vectors, so calling it inside the window adds nothing to the count.
    live = r->Live();
  }
  EXPECT_EQ(allocations, 0u);
  // Zero allocations would also be the result of an effect that does nothing. These two checks
  // rule that out: many particles are alive, and more were emitted than the pool holds, so some
  // were reused.
  EXPECT_GT(live, 1500u);
  EXPECT_GT(r->generators[0]->m_nEmitted, ParticleSpace::kPoolSize);
}

TEST(ParticleEffectFile, EffectToolRefusesBadDescriptionsAndDamagedFiles) {
  // The brackets balance, so this is well-formed JSON and not merely a cut-off text.
  std::string deep(100, '[');
  deep += std::string(100, ']');
  // Each text has one main defect. For example, "behavior" is not the expected "behaviour", the
  // key [0] has a single element, and 40000 exceeds 32767, the largest signed 16-bit value.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"unknown field", R"({"name": "x", "generators": [{"behavior": {}}]})"},
      {"deep nesting", deep},
      {"key arity", R"({"generators": [{"behaviour": {"lists": {"rate": {"keys": [[0]]}}}}]})"},
      {"16-bit range", R"({"generators": [{"behaviour": {"number": 40000}}]})"},
      {"cut short", R"({"name": "x", "generators": [)"},
      {"duplicate key", R"({"name": "x", "name": "y"})"},
      {"space without kind", R"({"generators": [{"spaces": [{}]}]})"},
      {"bad escape", R"({"name": "\q"})"},
  };
  std::string desc = ptest::TempPath("particle_bad.json");
  std::string out = ptest::TempPath("particle_bad.par");
  for (const Case& c : cases) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the tool opens it.
    std::ofstream(desc, std::ios::binary) << c.text;
    // Without this, an output left by an earlier case would be taken for one written by this case.
    remove(out.c_str());
    std::string cmd = std::string(KIVO_FX) + " encode '" + desc + "' '" + out + "' 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0) << c.what;
    EXPECT_FALSE(std::ifstream(out).good()) << c.what;  // nothing half-written
  }
  std::vector<unsigned char> whole = ReadFixture("all_fields.par");
  // Covers an empty file, three bytes, half the file and all but the last byte. From here on, the
  // path in out serves as the tool's input.
  for (size_t len : {size_t{0}, size_t{3}, whole.size() / 2, whole.size() - 1}) {
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()),
                                               static_cast<std::streamsize>(len));
    std::string cmd = std::string(KIVO_FX) + " dump '" + out + "' >/dev/null 2>&1";
    EXPECT_NE(std::system(cmd.c_str()), 0) << len;
  }
  remove(desc.c_str());
  remove(out.c_str());
}

TEST(ParticleEffectFile, AcceptedEffectsStayWithinTheirAllocationBudget) {
  // The smallest records that make the most objects: bare generators and point spaces.
  struct Case {
    const char* what;
    const char* generator;
    int count;
  } cases[] = {
      {"bare generators", "{}", 3000},
      {"point spaces", "{\"spaces\": [{\"kind\": \"point\"}, {\"kind\": \"point\"}, {\"kind\": 9}]}", 3000},
      {"modifiers", "{\"modifiers\": [{\"type\": \"force\"}, {\"type\": \"friction\"}, {\"type\": 7}]}", 3000},
  };
  for (const Case& c : cases) {
    std::string json = ptest::TempPath("particle_budget.json");
    std::string par = ptest::TempPath("particle_budget.par");
    {
      // The inner block closes the file, so the encoder finds the complete text.
      std::ofstream out(json);
      out << "{\"generators\": [";
      for (int i = 0; i < c.count; ++i) out << (i ? ", " : "") << c.generator;
      out << "]}";
    }
    std::string encode = std::string(KIVO_FX) + " encode '" + json + "' '" + par + "'";
    ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
    std::ifstream in(par, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Built before the window opens, so only what loading itself allocates is counted.
    ParticleSystemData e;
    size_t allocated;
    {
      ptest::AllocationWindow window;
      ASSERT_TRUE(LoadEffect(bytes, e)) << c.what;
      allocated = window.Bytes();
    }
    // Kind 9 and type 7 are unknown, yet the generators that contain them still load, so all 3000
    // must be present.
    EXPECT_EQ(e.m_vecGenerators.size(), static_cast<size_t>(c.count));
    // Unlike the refusal test, this bound has no extra 1 MiB: an accepted file must fit within the
    // allowance itself, even when it consists of the smallest records.
    EXPECT_LE(allocated, particle::InputStream::kAllowanceBase +
                             particle::InputStream::kAllowancePerByte * bytes.size())
        << c.what << ": " << allocated << " bytes for " << bytes.size();
    remove(json.c_str());
    remove(par.c_str());
  }
}
