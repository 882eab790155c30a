/*
 * Chooses birth positions for five kinds of space. LoadSpace reads the record, InitGeneratorSpace
 * turns it into a sampled path and a focus, and InitParticle then picks a position by traversal
 * mode: 0 a random path sample, 1 a looping walk, 2 a walk there and back, 3 a random point of the
 * filled shape. The walks keep their clock in the ParticleSpace passed in, so the definition is
 * not modified by births. A path space has its samples straight from LoadSpace.
 */
#include "particle/GeneratorSpace.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "particle/GeneratorBehaviour.h"
#include "particle/Particle.h"
#include "particle/ParticleSpace.h"
#include "particle/ParticleUtil.h"

namespace {

constexpr float kTwoPi = 6.2831855f;

// A path built at set-up must fit a track like any sampled list.
bool ChargePath(int64_t samples, particle::InputStream* allowance, int kind) {
  // The sample limit holds with or without an allowance; only the byte charge needs one. A path of
  // 1000 samples is charged 12000 bytes, three floats each.
  if (samples > ListObject::kMaxSamples) {
    if (allowance) {
      char text[128];
      snprintf(text, sizeof text, "GeneratorSpace::InitGeneratorSpace(kind:%d,samples=%lld)", kind,
               static_cast<long long>(samples));
      allowance->Fail(text);
    }
    return false;
  }
  if (samples > 0 && allowance) return allowance->Allow(static_cast<size_t>(samples) * 3 * sizeof(float));
  return true;
}

// trunc(extent) as the modulus of a fill draw. A draw is never negative, so a negative
// extent offsets like its size (as the remainder of a negative divisor does); 0 (the
// coordinate stays at the origin) when trunc gives 0 or NaN, never more than any draw.
long FillModulus(float extent) {
  const float size = std::fabs(extent);
  // Written as a negated test so that NaN also ends here. An extent of 0.5 gives 0, and -7.9 gives
  // 7.
  if (!(size >= 1.0f)) return 0;
  // Capped before the cast, so the result always fits the 32-bit modulus in FillDraw.
  if (size >= 2147483648.0f) return 2147483648L;
  return static_cast<long>(size);
}

// Returns 0 to modulus - 1, so an extent of 100 gives 0 to 99. The draw is taken even when the
// modulus is 0, which keeps the number of draws independent of the extent.
long FillDraw(float extent) {
  // The draw is below 2^31 and the modulus at most 2^31: the remainder in 32 bits is the same.
  const uint32_t r = static_cast<uint32_t>(lrand48());
  const uint32_t m = static_cast<uint32_t>(FillModulus(extent));
  return m ? static_cast<long>(r % m) : 0;
}

void SetPosition(Vector3f& v, const float* sample) { v.Set(sample[0], sample[1], sample[2]); }

}  // namespace

GeneratorSpace::GeneratorSpace(int kind)
    : m_nKind(kind),
      m_fWeight(1.0f),
      m_nTraversal(0),
      m_fPeriod(1.0f),
      m_fPhase(0.0f),
      m_bReverse(false),
      m_nDirectionMode(0),
      m_fExtentX(0.0f),
      m_fExtentY(0.0f) {
  // A fresh ListObject holds single floats; this makes the path a list of vectors.
  m_kPath.Clear(VALUE_VECTOR3F);
}

// The caller owns the returned space.
GeneratorSpace* GeneratorSpace::Create(int kind) {
  switch (kind) {
    case SPACE_POINT: return new PointGeneratorSpace();
    case SPACE_LINE: return new LineGeneratorSpace();
    case SPACE_RECT: return new RectGeneratorSpace();
    case SPACE_CIRCLE: return new CircleGeneratorSpace();
    case SPACE_PATH: return new PathGeneratorSpace();
    default: return nullptr;
  }
}

bool GeneratorSpace::LoadSpace(particle::InputStream& stream) {
  m_fWeight = ParticleUtil::ReadFloat(stream);
  float x = ParticleUtil::ReadFloat(stream);
  float y = ParticleUtil::ReadFloat(stream);
  float z = ParticleUtil::ReadFloat(stream);
  m_kOrigin.Set(x, y, z);
  // A point's record ends with its origin; reading on would consume bytes of whatever follows it.
  if (m_nKind != SPACE_POINT) {
    m_fPeriod = ParticleUtil::ReadFloat(stream);
    m_nTraversal = stream.ReadByte();
    m_fPhase = ParticleUtil::ReadFloat(stream);
    m_bReverse = stream.ReadBoolean();
    m_nDirectionMode = stream.ReadByte();
  }
  return !stream.Failed();
}

// Has to be kept in step with the switch in InitParticle: one draw picks a path sample, a filled
// rectangle takes one per axis, and a filled circle adds one for the angle.
int GeneratorSpace::DrawsPerBirth() const {
  if (m_nKind == SPACE_POINT) return 0;
  if (m_nTraversal == 0) return 1;
  if (m_nTraversal == 3) return m_nKind == SPACE_CIRCLE ? 3 : m_nKind == SPACE_RECT ? 2 : 0;
  return 0;
}

void GeneratorSpace::InitParticle(Particle& particle, ParticleSpace& space, float t) const {
  // Left at zero unless a direction mode applies, which tells GeneratorBehaviour::InitParticle to
  // derive the direction from its angle lists.
  particle.m_kDirection.Set(0, 0, 0);
  particle.m_kPosition.Set(m_kOrigin.m_fX, m_kOrigin.m_fY, m_kOrigin.m_fZ);
  if (m_nKind == SPACE_POINT) return;

  Vector3f& pos = particle.m_kPosition;
  const float L = m_kPath.LastTime();
  switch (m_nTraversal) {
    case 0: {
      int n = m_kPath.SampleCount();
      // An empty path leaves the particle at the origin and avoids a remainder by zero.
      if (n > 0) SetPosition(pos, m_kPath.Sample(static_cast<int>(lrand48() % n)));
      break;
    }
    case 1: {
      // Elapsed time is wrapped in place so it stays small. With L = 2, phase 0.25 and 0.5
      // elapsed, the forward walk gives 3, which wraps to 1; the reverse walk gives 2, which wraps
      // to 0. The extra L keeps the reverse sum from going negative for phases of 0 and up.
      space.m_fElapsed = ParticleUtil::RemFloat(space.m_fElapsed, L);
      float u = m_bReverse ? L + m_fPhase * L - space.m_fElapsed : L + m_fPhase * L + space.m_fElapsed;
      if (const float* s = m_kPath.GetValueAt(ParticleUtil::RemFloat(u, L))) SetPosition(pos, s);
      break;
    }
    case 2: {
      // One cycle is 2L, out and back. With L = 2, phase 0 and 3 elapsed, u is 7, wraps to 3 and
      // folds to 1 on the way back. Reverse adds a further L, so at phase 0 it starts from the far
      // end.
      space.m_fElapsed = ParticleUtil::RemFloat(space.m_fElapsed, 2 * L);
      float u = m_bReverse ? 3 * L + m_fPhase * L + space.m_fElapsed
                           : 2 * L + m_fPhase * L + space.m_fElapsed;
      u = ParticleUtil::RemFloat(u, 2 * L);
      if (const float* s = m_kPath.GetValueAt(u > L ? 2 * L - u : u)) SetPosition(pos, s);
      break;
    }
    case 3:
      if (m_nKind == SPACE_CIRCLE) {
        // Separate statements fix the order of the draws; as arguments of one call they could be
        // evaluated in either order.
        long a = FillDraw(m_fExtentX);
        long b = FillDraw(m_fExtentY);
        float angle = ParticleUtil::RandFloat(kTwoPi);
        pos.Set(m_kOrigin.m_fX + static_cast<float>(a) * cosf(angle),
                m_kOrigin.m_fY + static_cast<float>(b) * sinf(angle), 0.0f);
      } else if (m_nKind == SPACE_RECT) {
        // The origin is the corner with the smallest coordinates, as the draws only add to it.
        // Lines and paths match neither branch and stay at the origin.
        long a = FillDraw(m_fExtentX);
        long b = FillDraw(m_fExtentY);
        pos.Set(m_kOrigin.m_fX + static_cast<float>(a), m_kOrigin.m_fY + static_cast<float>(b), 0.0f);
      }
      break;
    default:
      break;
  }

  // Uses the final position, so it must follow the switch. Mode 1 aims at the focus and mode 2
  // away from it.
  if (m_nDirectionMode == 1) {
    particle.m_kDirection.Set(m_kFocus.m_fX - pos.m_fX, m_kFocus.m_fY - pos.m_fY,
                              m_kFocus.m_fZ - pos.m_fZ);
    particle.m_kDirection.NormalizeLocal();
  } else if (m_nDirectionMode == 2) {
    particle.m_kDirection.Set(pos.m_fX - m_kFocus.m_fX, pos.m_fY - m_kFocus.m_fY,
                              pos.m_fZ - m_kFocus.m_fZ);
    particle.m_kDirection.NormalizeLocal();
  }
}

LineGeneratorSpace::LineGeneratorSpace() : GeneratorSpace(SPACE_LINE), m_kEnd(50, 0, 0) {
  m_kOrigin.Set(-50, 0, 0);
}

bool LineGeneratorSpace::LoadSpace(particle::InputStream& stream) {
  GeneratorSpace::LoadSpace(stream);
  float x = ParticleUtil::ReadFloat(stream);
  float y = ParticleUtil::ReadFloat(stream);
  float z = ParticleUtil::ReadFloat(stream);
  m_kEnd.Set(x, y, z);
  return !stream.Failed();
}

bool LineGeneratorSpace::InitGeneratorSpace(const GeneratorBehaviour& behaviour,
                                            particle::InputStream* allowance) {
  // At the path's 30 samples per time unit, T = 2 gives 61 samples, the end point included. A T
  // too short for one step leaves just the end point.
  const float T = behaviour.m_fDuration * m_fPeriod;
  const float a[3] = {m_kOrigin.m_fX, m_kOrigin.m_fY, m_kOrigin.m_fZ};
  const float b[3] = {m_kEnd.m_fX, m_kEnd.m_fY, m_kEnd.m_fZ};
  m_kPath.Clear(VALUE_VECTOR3F);
  m_kPath.AddKey(0.0f, a);
  m_kPath.AddKey(T, b);
  if (!m_kPath.CreateArray(VALUE_VECTOR3F, allowance)) return false;
  // CreateArray fills the samples but not the time range, which Clear set to 0; the walks take
  // their length from it.
  m_kPath.SetTimes(0.0f, T);
  return true;
}

RectGeneratorSpace::RectGeneratorSpace() : GeneratorSpace(SPACE_RECT) {
  m_fExtentX = 100.0f;
  m_fExtentY = 100.0f;
}

bool RectGeneratorSpace::LoadSpace(particle::InputStream& stream) {
  GeneratorSpace::LoadSpace(stream);
  m_fExtentX = ParticleUtil::ReadFloat(stream);
  m_fExtentY = ParticleUtil::ReadFloat(stream);
  return !stream.Failed();
}

bool RectGeneratorSpace::InitGeneratorSpace(const GeneratorBehaviour& behaviour,
                                            particle::InputStream* allowance) {
  const float w = m_fExtentX, h = m_fExtentY;
  const float x = m_kOrigin.m_fX, y = m_kOrigin.m_fY, z = m_kOrigin.m_fZ;
  // Set before the early return, because a filled rectangle has no path but can still aim at its
  // centre.
  m_kFocus.Set(x + w / 2, y + h / 2, 0.0f);
  m_kPath.Clear(VALUE_VECTOR3F);
  if (m_nTraversal > 2) return true;
  // Five keys walk the border at uniform speed.
  const float T = behaviour.m_fDuration * m_fPeriod;
  const float p0[3] = {x, y, z}, p1[3] = {x, y + h, z}, p2[3] = {x + w, y + h, z},
              p3[3] = {x + w, y, z};
  m_kPath.AddKey(0.0f, p0);
  // Each corner's time is its share of the perimeter. With w = 100, h = 50 and T = 6 the corners
  // fall at 1, 3, 4 and 6, a steady 50 units of length per time unit.
  m_kPath.AddKey(T * h / (2 * (w + h)), p1);
  m_kPath.AddKey(T / 2, p2);
  m_kPath.AddKey(T * (2 * h + w) / (2 * (w + h)), p3);
  m_kPath.AddKey(T, p0);
  if (!m_kPath.CreateArray(VALUE_VECTOR3F, allowance)) return false;
  m_kPath.SetTimes(0.0f, T);
  return true;
}

CircleGeneratorSpace::CircleGeneratorSpace() : GeneratorSpace(SPACE_CIRCLE) {
  m_fExtentX = 50.0f;
  m_fExtentY = 50.0f;
}

bool CircleGeneratorSpace::LoadSpace(particle::InputStream& stream) {
  GeneratorSpace::LoadSpace(stream);
  m_fExtentX = ParticleUtil::ReadFloat(stream);
  m_fExtentY = ParticleUtil::ReadFloat(stream);
  return !stream.Failed();
}

bool CircleGeneratorSpace::InitGeneratorSpace(const GeneratorBehaviour& behaviour,
                                              particle::InputStream* allowance) {
  m_kFocus.Set(m_kOrigin.m_fX, m_kOrigin.m_fY, m_kOrigin.m_fZ);
  m_kPath.Clear(VALUE_VECTOR3F);
  auto addAt = [this](float a) {
    const float s[3] = {m_kOrigin.m_fX + cosf(a) * m_fExtentX, m_kOrigin.m_fY + sinf(a) * m_fExtentY,
                        0.0f};
    m_kPath.AddSample(s);
  };
  if (m_nTraversal == 0) {
    double larger = m_fExtentX > m_fExtentY ? m_fExtentX : m_fExtentY;
    if (!(larger == larger)) larger = 0;  // NaN radius
    // Clamped so that the conversion to an integer is defined even for infinite extents.
    if (larger > 1e9) larger = 1e9;
    if (larger < -1e9) larger = -1e9;
    int64_t n = static_cast<int64_t>(std::trunc(larger)) + 1;
    // A larger extent of 50.5 gives n = 51 and 102 points. At -1 or below the count is not
    // positive, and the path stays empty.
    int64_t count = 2 * n;
    if (count <= 0) return true;
    if (!ChargePath(count, allowance, m_nKind)) return false;
    // Stops one step short of the full turn, so the first point is not twice as likely to be
    // picked. No times are set, since traversal 0 picks by index.
    for (int64_t j = 0; j < count; ++j)
      addAt(static_cast<float>(j) * kTwoPi / static_cast<float>(count));
    return true;
  }
  if (m_nTraversal == 1 || m_nTraversal == 2) {
    const float T = behaviour.m_fDuration * m_fPeriod;
    double product = static_cast<double>(T * 30.0f);
    if (!(product == product)) product = 0;
    if (product > 1e9) product = 1e9;
    if (product < -1e9) product = -1e9;
    int64_t c = static_cast<int64_t>(std::trunc(product));
    if (c + 1 <= 0) return true;
    // T = 2 gives c = 60 and 61 samples: the last one repeats angle 0 a full turn later, which
    // closes the loop for the walk.
    if (!ChargePath(c + 1, allowance, m_nKind)) return false;
    // c is 0 for a period under one step: a single sample at angle 0, not a division by 0.
    for (int64_t i = 0; i <= c; ++i)
      addAt(c > 0 ? static_cast<float>(i) * kTwoPi / static_cast<float>(c) : 0.0f);
    m_kPath.SetTimes(0.0f, T);
  }
  return true;
}

bool PathGeneratorSpace::LoadSpace(particle::InputStream& stream) {
  GeneratorSpace::LoadSpace(stream);
  int16_t p = stream.ReadShort();
  m_kPath.Clear(VALUE_VECTOR3F);
  if (stream.Failed()) return false;
  for (int i = 0; i < p; ++i) {
    float x = ParticleUtil::ReadFloat(stream);
    float y = ParticleUtil::ReadFloat(stream);
    float z = ParticleUtil::ReadFloat(stream);
    if (stream.Failed()) {
      // Drops the points read so far, so a failed load leaves no partial path.
      m_kPath.Clear(VALUE_VECTOR3F);
      return false;
    }
    // A point with a third coordinate takes it as its x.
    const float s[3] = {z != 0.0f ? z : x, y, 0.0f};
    m_kPath.AddSample(s);
  }
  // Points are 1/30 apart, so 60 of them last 2, whatever the generator's duration or the space's
  // period. A count of zero or less gives an empty path of length 0.
  m_kPath.SetTimes(0.0f, p > 0 ? static_cast<float>(p) / 30.0f : 0.0f);
  return true;
}
