/* The table of single-instruction cases that the PowerPC reference program (run under
 * qemu-ppc) and the interpreter test both execute. Valid C and C++, so both sides build the
 * very same list from this one header. */
#ifndef KS_ORACLE_CASES_H
#define KS_ORACLE_CASES_H
#include <stdint.h>
#include <string.h>

/* Registers the stub loads and stores: r0 and r3 to r12, CR, XER, CTR, LR, f0 to f7. */
typedef struct {
  uint32_t gpr[16];
  uint32_t cr, xer, ctr, lr;
  uint64_t fpr[8];
} OracleState;

enum {
  ORACLE_MEM = 1,         /* compare the 256 bytes at ORACLE_MEM_BASE */
  ORACLE_FP = 2,          /* compare f0 to f7 */
  ORACLE_NAN_LOOSE = 4,   /* arithmetic: a NaN from no NaN operand matches any NaN (the host picks it) */
  ORACLE_LOW_WORD = 8,    /* fctiw(z): only the low word of f4 is the architecture's */
  ORACLE_PS1_SAME = 16,   /* the destination's ps1 must equal its ps0 */
  ORACLE_PS1_KEEP = 32,   /* the destination's ps1 must be unchanged */
  ORACLE_NO_XER_OVSO = 64 /* OE forms: the reference ran the plain form */
};

#define ORACLE_MEM_BASE 0x30000000u
#define ORACLE_MEM_SIZE 256u

typedef struct {
  uint32_t insn;      /* what the interpreter runs */
  uint32_t reference; /* what the reference program runs */
  uint32_t flags;
  uint32_t fp_dest;   /* destination FPR for the ps1 checks */
  OracleState in;
} OracleCase;

static const uint32_t kOracleInts[] = {
    0x00000000u, 0x00000001u, 0x00000002u, 0x00000005u, 0xFFFFFFFBu, 0x0000001Fu,
    0x00000020u, 0x00000021u, 0x0000003Fu, 0x7FFFFFFFu, 0x80000000u, 0x80000001u,
    0xFFFFFFFFu, 0xFFFFFFFEu, 0x12345678u, 0x8000FFFFu, 0x0000FFFFu, 0xFFFF8000u,
    0x00010000u, 0xDEADBEEFu};
#define ORACLE_NINTS (sizeof(kOracleInts) / sizeof(kOracleInts[0]))

static const uint16_t kOracleImms[] = {0x0000, 0x0001, 0xFFFF, 0x7FFF, 0x8000, 0x1234, 0x00FF, 0xFFFE};
#define ORACLE_NIMMS (sizeof(kOracleImms) / sizeof(kOracleImms[0]))

/* Doubles as bit patterns: zeros, ones, ties, limits of single and double, denormals of
 * both, infinities, NaNs (quiet and signalling), values beyond 32-bit integers. */
static const uint64_t kOracleDoubles[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xBFF0000000000000ull,
    0x3FF8000000000000ull, 0x3FB999999999999Aull, 0x4004000000000000ull, 0x400C000000000000ull,
    0xBFD3333333333333ull, 0x7E37E43C8800759Cull, 0x81B2E3F2A4F1E9CBull, 0x0000000000000001ull,
    0x000FFFFFFFFFFFFFull, 0x380FFFFFE0000000ull, 0x36A0000000000000ull, 0x47EFFFFFE0000000ull,
    0x47F0000000000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull,
    0x7FF4000000000001ull, 0x41E65A0BC0000000ull, 0xC1E65A0BC0000000ull, 0x41DFFFFFFFC00000ull,
    0x3FF0000010000000ull, 0x4170000010000000ull};
#define ORACLE_NDOUBLES (sizeof(kOracleDoubles) / sizeof(kOracleDoubles[0]))

/* Singles (as doubles) for the single-precision group, whose reference rounds once. */
static const uint64_t kOracleSingles[] = {
    0x0000000000000000ull, 0x8000000000000000ull, 0x3FF0000000000000ull, 0xBFF8000000000000ull,
    0x3FB99999A0000000ull, 0x4415AF1D80000000ull, 0x3810000000000000ull, 0x36A0000000000000ull,
    0x47EFFFFFE0000000ull, 0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull,
    0x3FD5555560000000ull, 0xC09F400000000000ull};
#define ORACLE_NSINGLES (sizeof(kOracleSingles) / sizeof(kOracleSingles[0]))

/* Words the memory starts with: integer patterns and single-precision specials. */
static const uint32_t kOracleWords[] = {0x3F800000u, 0x7F800001u, 0x00000001u, 0x807FFFFFu,
                                        0xFFC00000u, 0x12345678u, 0x80000000u, 0xFEDCBA98u};

static inline uint32_t oracle_x(uint32_t op, uint32_t d, uint32_t a, uint32_t b, uint32_t xo, uint32_t rc) {
  return (op << 26) | (d << 21) | (a << 16) | (b << 11) | (xo << 1) | rc;
}
static inline uint32_t oracle_dform(uint32_t op, uint32_t d, uint32_t a, uint32_t imm) {
  return (op << 26) | (d << 21) | (a << 16) | (imm & 0xFFFFu);
}
static inline uint32_t oracle_aform(uint32_t op, uint32_t d, uint32_t a, uint32_t b, uint32_t c, uint32_t xo) {
  return (op << 26) | (d << 21) | (a << 16) | (b << 11) | (c << 6) | (xo << 1);
}

/* An A-form with the operand fields the instruction does not use cleared, as the reference
 * processor requires. */
static inline uint32_t oracle_fp_aform(uint32_t op, uint32_t xo) {
  uint32_t a = 1, b = 2, c = 3;
  if (xo == 18 || xo == 20 || xo == 21) c = 0;
  if (xo == 22 || xo == 26) a = 0, c = 0;
  if (xo == 25) b = 0;
  return oracle_aform(op, 4, a, b, c, xo);
}

static inline void oracle_base_state(OracleState* s, uint32_t seed) {
  uint32_t i;
  memset(s, 0, sizeof *s);
  for (i = 0; i < 16; ++i) s->gpr[i] = 0x01010101u * (i + 1) ^ (seed * 0x9E3779B9u);
  s->gpr[11] = 0;
  s->cr = 0x9A5C3E71u ^ (seed * 0x3C6EF372u);
  s->xer = (seed & 1) ? 0x20000000u : 0; /* CA alternates; SO and OV start clear */
  if (seed % 7 == 3) s->xer |= 0x80000000u; /* sometimes SO, to see it copied into CR0 */
  s->ctr = 0x11111111u;
  s->lr = 0x22222222u;
  for (i = 0; i < 8; ++i) s->fpr[i] = 0x4000000000000000ull + ((uint64_t)i << 44);
}

/* Integer group-31 XO forms writing rD = r3 from rA = r4, rB = r5. */
static const uint16_t kOracleXoArith[] = {8, 10, 136, 138, 200, 202, 232, 234, 40, 266, 104, 235, 11, 75,
                                          459, 491, 520, 522, 648, 650, 712, 714, 744, 746, 552, 778,
                                          616, 747, 971, 1003};
/* Group-31 X forms writing rA = r3 from rS = r4, rB = r5. */
static const uint16_t kOracleXoLogic[] = {28, 60, 124, 284, 316, 412, 444, 476, 24, 536, 792, 26, 922, 954, 824};
/* D-form immediates: mulli subfic addic addic. addi addis ori oris xori xoris andi. andis. */
static const uint8_t kOracleDOps[] = {7, 8, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29};
/* Rotate fields: (SH, MB, ME). */
static const uint8_t kOracleRot[][3] = {{0, 0, 31}, {4, 0, 27}, {8, 24, 31}, {31, 1, 30}, {16, 28, 3},
                                        {5, 16, 15}, {1, 31, 31}, {27, 5, 5}, {0, 28, 3}, {12, 0, 0}};
/* Integer loads and stores, D form (op) and X form (31/xo). */
static const uint8_t kOracleLoadStoreD[] = {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45};
static const uint16_t kOracleLoadStoreX[] = {23, 55, 87, 119, 279, 311, 343, 375, 534, 790,
                                             151, 183, 215, 247, 407, 439, 662, 918, 1014};
static const int16_t kOracleOffsets[] = {0, 4, 1, 2, 3, -4, -128, 0x70, 6};
/* FP: group 63 A forms, X forms on frB, group 59 A forms. */
static const uint8_t kOracleFp63A[] = {18, 20, 21, 22, 23, 25, 28, 29, 30, 31};
static const uint16_t kOracleFp63X[] = {12, 14, 15, 40, 72, 136, 264};
static const uint8_t kOracleFp59A[] = {18, 20, 21, 22, 25, 28, 29, 30, 31};
static const uint8_t kOracleFpLoadStore[] = {48, 49, 50, 51, 52, 53, 54, 55};
static const uint16_t kOracleFpLoadStoreX[] = {535, 567, 599, 631, 663, 695, 727, 759, 983};
static const uint8_t kOracleBo[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 24, 26, 13, 1};
static const uint16_t kOracleCrLogic[] = {33, 129, 193, 225, 257, 289, 417, 449};

#define ORACLE_N(a) ((uint32_t)(sizeof(a) / sizeof((a)[0])))

static inline void oracle_mem_pattern(uint8_t* mem) {
  uint32_t i;
  for (i = 0; i < ORACLE_MEM_SIZE; ++i) {
    uint32_t w = kOracleWords[(i / 4) % (sizeof(kOracleWords) / 4)];
    mem[i] = (uint8_t)(w >> (24 - 8 * (i % 4)));
  }
}

/* Fills case number `index`; returns 0 past the last case. */
static inline int oracle_case(uint32_t index, OracleCase* c) {
  uint32_t n, i, j;
  OracleState* s = &c->in;
  memset(c, 0, sizeof *c);
  oracle_base_state(s, index);

  /* XO arithmetic: every pair of values. */
  n = ORACLE_N(kOracleXoArith) * 2 * ORACLE_NINTS * ORACLE_NINTS;
  if (index < n) {
    uint32_t xo = kOracleXoArith[index / (2 * ORACLE_NINTS * ORACLE_NINTS)];
    uint32_t rc = (index / (ORACLE_NINTS * ORACLE_NINTS)) & 1;
    i = (index / ORACLE_NINTS) % ORACLE_NINTS;
    j = index % ORACLE_NINTS;
    s->gpr[4] = kOracleInts[i];
    s->gpr[5] = kOracleInts[j];
    /* The architecture leaves division by 0 and 0x80000000 / -1 undefined; the interpreter's
     * settled values are tested on their own. */
    if ((xo & 511) == 459 || (xo & 511) == 491) {
      if (s->gpr[5] == 0 || (s->gpr[4] == 0x80000000u && s->gpr[5] == 0xFFFFFFFFu)) s->gpr[5] = 3;
    }
    uint32_t plain = xo & 511, rb = (plain == 200 || plain == 202 || plain == 232 || plain == 234 || plain == 104) ? 0 : 5;
    c->insn = oracle_x(31, 3, 4, rb, xo, rc);
    c->reference = oracle_x(31, 3, 4, rb, plain, rc);
    if (xo >= 512) c->flags |= ORACLE_NO_XER_OVSO;
    return 1;
  }
  index -= n;

  /* Logic, shifts, extends, counts; srawi takes its SH from the second value. */
  n = ORACLE_N(kOracleXoLogic) * 2 * ORACLE_NINTS * ORACLE_NINTS;
  if (index < n) {
    uint32_t xo = kOracleXoLogic[index / (2 * ORACLE_NINTS * ORACLE_NINTS)];
    uint32_t rc = (index / (ORACLE_NINTS * ORACLE_NINTS)) & 1;
    i = (index / ORACLE_NINTS) % ORACLE_NINTS;
    j = index % ORACLE_NINTS;
    s->gpr[4] = kOracleInts[i];
    s->gpr[5] = kOracleInts[j];
    c->insn = oracle_x(31, 4, 3, xo == 824 ? (kOracleInts[j] & 31) : (xo == 26 || xo == 922 || xo == 954) ? 0 : 5, xo, rc);
    c->reference = c->insn;
    return 1;
  }
  index -= n;

  /* Compares into fields 0, 3 and 7. */
  n = 4 * 3 * ORACLE_NINTS * ORACLE_NINTS;
  if (index < n) {
    uint32_t kind = index / (3 * ORACLE_NINTS * ORACLE_NINTS);
    static const uint32_t kFields[3] = {0, 3, 7};
    uint32_t field = kFields[(index / (ORACLE_NINTS * ORACLE_NINTS)) % 3];
    i = (index / ORACLE_NINTS) % ORACLE_NINTS;
    j = index % ORACLE_NINTS;
    s->gpr[4] = kOracleInts[i];
    s->gpr[5] = kOracleInts[j];
    if (kind == 0) c->insn = oracle_x(31, field << 2, 4, 5, 0, 0);
    if (kind == 1) c->insn = oracle_x(31, field << 2, 4, 5, 32, 0);
    if (kind == 2) c->insn = oracle_dform(11, field << 2, 4, kOracleInts[j]);
    if (kind == 3) c->insn = oracle_dform(10, field << 2, 4, kOracleInts[j]);
    c->reference = c->insn;
    return 1;
  }
  index -= n;

  /* D-form immediates, with rA = r4 and rA = 0. */
  n = ORACLE_N(kOracleDOps) * 2 * ORACLE_NIMMS * ORACLE_NINTS;
  if (index < n) {
    uint32_t op = kOracleDOps[index / (2 * ORACLE_NIMMS * ORACLE_NINTS)];
    uint32_t ra0 = (index / (ORACLE_NIMMS * ORACLE_NINTS)) & 1;
    i = (index / ORACLE_NINTS) % ORACLE_NIMMS;
    j = index % ORACLE_NINTS;
    s->gpr[0] = kOracleInts[(j + 3) % ORACLE_NINTS];
    s->gpr[4] = kOracleInts[j];
    if (op >= 24)
      c->insn = oracle_dform(op, 4, ra0 ? 0 : 3, kOracleImms[i]); /* rS, rA: logical ops */
    else
      c->insn = oracle_dform(op, 3, ra0 ? 0 : 4, kOracleImms[i]);
    c->reference = c->insn;
    return 1;
  }
  index -= n;

  /* Rotates: rlwinm, rlwnm (rB = r5 holds SH), rlwimi; Rc 0 and 1. */
  n = 3 * 2 * ORACLE_N(kOracleRot) * ORACLE_NINTS;
  if (index < n) {
    uint32_t kind = index / (2 * ORACLE_N(kOracleRot) * ORACLE_NINTS);
    uint32_t rc = (index / (ORACLE_N(kOracleRot) * ORACLE_NINTS)) & 1;
    const uint8_t* f = kOracleRot[(index / ORACLE_NINTS) % ORACLE_N(kOracleRot)];
    j = index % ORACLE_NINTS;
    s->gpr[4] = kOracleInts[j];
    s->gpr[3] = kOracleInts[(j + 7) % ORACLE_NINTS];
    s->gpr[5] = f[0] | 0xFFFFFF00u;
    {
      uint32_t op = kind == 0 ? 21 : kind == 1 ? 23 : 20;
      uint32_t sh = kind == 1 ? 5 : f[0];
      c->insn = (op << 26) | (4u << 21) | (3u << 16) | (sh << 11) | ((uint32_t)f[1] << 6) |
                ((uint32_t)f[2] << 1) | rc;
    }
    c->reference = c->insn;
    return 1;
  }
  index -= n;

  /* Condition-register logic, mcrf, mfcr, mtcrf, move to and from XER, LR, CTR. */
  n = ORACLE_N(kOracleCrLogic) * 32 + 16 + 8 + ORACLE_NINTS * 6;
  if (index < n) {
    s->gpr[4] = kOracleInts[index % ORACLE_NINTS] ^ 0x5A5A0000u;
    if (index < ORACLE_N(kOracleCrLogic) * 32) {
      uint32_t xo = kOracleCrLogic[index / 32];
      uint32_t k = index % 32;
      c->insn = oracle_x(19, (k * 7) % 32, k, (k * 13 + 5) % 32, xo, 0);
    } else if ((index -= ORACLE_N(kOracleCrLogic) * 32) < 16) {
      c->insn = oracle_x(19, (index % 8) << 2, ((index * 3 + 1) % 8) << 2, 0, 0, 0);
    } else if ((index -= 16) < 8) {
      c->insn = index == 0 ? oracle_x(31, 3, 0, 0, 19, 0)
                           : ((31u << 26) | (4u << 21) | ((0x5Au * index & 0xFFu) << 12) | (144u << 1));
    } else {
      uint32_t k = (index - 8) / ORACLE_NINTS, spr = k % 3 == 0 ? 1 : k % 3 == 1 ? 8 : 9;
      uint32_t sprf = ((spr & 31) << 5) | (spr >> 5);
      s->gpr[4] = kOracleInts[(index - 8) % ORACLE_NINTS];
      c->insn = oracle_x(31, k < 3 ? 4 : 3, 0, 0, k < 3 ? 467 : 339, 0) | (sprf << 11);
    }
    c->reference = c->insn;
    return 1;
  }
  index -= n;

  /* Integer loads and stores at r4 = the buffer's middle plus a small offset. */
  n = (ORACLE_N(kOracleLoadStoreD) + ORACLE_N(kOracleLoadStoreX)) * ORACLE_N(kOracleOffsets) * 4;
  if (index < n) {
    uint32_t k = index / (ORACLE_N(kOracleOffsets) * 4);
    int16_t off = kOracleOffsets[(index / 4) % ORACLE_N(kOracleOffsets)];
    uint32_t shift = index % 4;
    c->flags |= ORACLE_MEM;
    s->gpr[4] = ORACLE_MEM_BASE + 0x80 + shift;
    s->gpr[5] = (uint32_t)(int32_t)off;
    s->gpr[3] = kOracleInts[index % ORACLE_NINTS];
    if (k < ORACLE_N(kOracleLoadStoreD))
      c->insn = oracle_dform(kOracleLoadStoreD[k], 3, 4, (uint32_t)(int32_t)off);
    else
    {
      uint32_t xo = kOracleLoadStoreX[k - ORACLE_N(kOracleLoadStoreD)];
      c->insn = oracle_x(31, xo == 1014 ? 0 : 3, 4, 5, xo, 0);
    }
    c->reference = c->insn;
    return 1;
  }
  index -= n;

  /* bc +8 over one counting instruction: BO x BI x CTR values. */
  n = ORACLE_N(kOracleBo) * 4 * 3;
  if (index < n) {
    uint32_t bo = kOracleBo[index / 12];
    uint32_t bi = ((index / 3) % 4) * 9 % 32;
    s->ctr = (index % 3);
    c->insn = (16u << 26) | (bo << 21) | (bi << 16) | 8u;
    c->reference = c->insn;
    return 1;
  }
  index -= n;

  /* Group 63 A forms: frD = f4, frA = f1, frB = f2, frC = f3. */
  n = ORACLE_N(kOracleFp63A) * ORACLE_NDOUBLES * ORACLE_NDOUBLES;
  if (index < n) {
    uint32_t xo = kOracleFp63A[index / (ORACLE_NDOUBLES * ORACLE_NDOUBLES)];
    i = (index / ORACLE_NDOUBLES) % ORACLE_NDOUBLES;
    j = index % ORACLE_NDOUBLES;
    s->fpr[1] = kOracleDoubles[i];
    s->fpr[2] = kOracleDoubles[j];
    s->fpr[3] = kOracleDoubles[(i * 5 + j * 3 + 1) % ORACLE_NDOUBLES];
    c->insn = oracle_fp_aform(63, xo);
    c->reference = c->insn;
    c->fp_dest = 4;
    c->flags |= ORACLE_FP | ORACLE_NAN_LOOSE | (xo == 23 ? 0 : ORACLE_PS1_KEEP);
    return 1;
  }
  index -= n;

  /* Group 63 X forms on frB = f2 into f4, and the compares into fields 0 and 6. */
  n = (ORACLE_N(kOracleFp63X) + 2) * ORACLE_NDOUBLES * ORACLE_NDOUBLES;
  if (index < n) {
    uint32_t k = index / (ORACLE_NDOUBLES * ORACLE_NDOUBLES);
    i = (index / ORACLE_NDOUBLES) % ORACLE_NDOUBLES;
    j = index % ORACLE_NDOUBLES;
    s->fpr[1] = kOracleDoubles[i];
    s->fpr[2] = kOracleDoubles[j];
    c->flags |= ORACLE_FP;
    c->fp_dest = 4;
    if (k < ORACLE_N(kOracleFp63X)) {
      uint32_t xo = kOracleFp63X[k];
      c->insn = oracle_x(63, 4, 0, 2, xo, 0);
      if (xo == 12) c->flags |= ORACLE_PS1_SAME | ORACLE_NAN_LOOSE;
      else c->flags |= ORACLE_PS1_KEEP;
      if (xo == 14 || xo == 15) c->flags |= ORACLE_LOW_WORD;
    } else {
      c->insn = oracle_x(63, k == ORACLE_N(kOracleFp63X) ? 0 : 6u << 2, 1, 2, k == ORACLE_N(kOracleFp63X) ? 0 : 32, 0);
    }
    c->reference = c->insn;
    return 1;
  }
  index -= n;

  /* Group 59 on singles. */
  n = ORACLE_N(kOracleFp59A) * ORACLE_NSINGLES * ORACLE_NSINGLES * 2;
  if (index < n) {
    uint32_t xo = kOracleFp59A[index / (ORACLE_NSINGLES * ORACLE_NSINGLES * 2)];
    uint32_t third = (index / (ORACLE_NSINGLES * ORACLE_NSINGLES)) & 1;
    i = (index / ORACLE_NSINGLES) % ORACLE_NSINGLES;
    j = index % ORACLE_NSINGLES;
    s->fpr[1] = kOracleSingles[i];
    s->fpr[2] = kOracleSingles[j];
    s->fpr[3] = kOracleSingles[(i * 3 + j + third * 5) % ORACLE_NSINGLES];
    c->insn = oracle_fp_aform(59, xo);
    c->reference = c->insn;
    c->fp_dest = 4;
    c->flags |= ORACLE_FP | ORACLE_NAN_LOOSE | ORACLE_PS1_SAME;
    return 1;
  }
  index -= n;

  /* FP loads and stores: memory words for the loads, every double for the stores. */
  n = (ORACLE_N(kOracleFpLoadStore) + ORACLE_N(kOracleFpLoadStoreX)) * ORACLE_NDOUBLES;
  if (index < n) {
    uint32_t k = index / ORACLE_NDOUBLES;
    j = index % ORACLE_NDOUBLES;
    c->flags |= ORACLE_MEM | ORACLE_FP;
    c->fp_dest = 4;
    s->fpr[4] = kOracleDoubles[j];
    s->gpr[3] = ORACLE_MEM_BASE + 0x40 + 4 * (j % 8);
    s->gpr[5] = 8 * (j % 5);
    {
      /* Single stores of magnitudes below the smallest single denormal are undefined in
       * the architecture; the interpreter's settled bits are tested on their own. */
      uint32_t e = (uint32_t)(s->fpr[4] >> 52) & 0x7FF;
      int single_store = k == 4 || k == 5 || k == ORACLE_N(kOracleFpLoadStore) + 4 ||
                         k == ORACLE_N(kOracleFpLoadStore) + 5;
      if (single_store && e < 874 && (s->fpr[4] << 1) != 0) s->fpr[4] = 0x36A0000000000000ull;
    }
    if (k < ORACLE_N(kOracleFpLoadStore)) {
      uint32_t op = kOracleFpLoadStore[k];
      c->insn = oracle_dform(op, 4, 3, 4 * (j % 6));
      if (op == 48 || op == 49) c->flags |= ORACLE_PS1_SAME;
      else c->flags |= ORACLE_PS1_KEEP;
    } else {
      uint32_t xo = kOracleFpLoadStoreX[k - ORACLE_N(kOracleFpLoadStore)];
      c->insn = oracle_x(31, 4, 3, 5, xo, 0);
      if (xo == 535 || xo == 567) c->flags |= ORACLE_PS1_SAME;
      else c->flags |= ORACLE_PS1_KEEP;
    }
    c->reference = c->insn;
    return 1;
  }
  return 0;
}
#endif
