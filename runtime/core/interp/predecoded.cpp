// The run loop over pre-decoded code. Every run of interpreted words of the code map is
// decoded once, when the map is set, into one entry per word; the loop then jumps from one
// entry's handler straight to the next one's. The host pages that hold decoded words are
// watched: the first write into one (by guest, host or recompiled code) turns the entries of
// its words, and of the two words before it, into stale ones before the write lands, and a
// stale entry goes on in the plain loop from its word, so the loop never compares a word with
// its entry and takes no lock. Words the loop does not decode itself run through the plain
// decoder, with its results and fatal texts. A compare followed by a conditional branch on
// its field within the run is one entry: it writes the field and branches on it at once; and
// the words compiled code runs most run two to an entry, the second of them possibly such a
// compare, so one entry reaches at most two words past its own.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/guest_memory.h"
#include "core/interp/exec.h"
#include "core/interp/fp_bits.h"
#include "core/interp/interpreter.h"
#include "core/interp/ops.h"
#include "core/interp/paired.h"
#include "core/interp/quantized.h"
#include "core/log.h"
#include "platform/fault_handler.h"
#include "platform/virtual_memory.h"

namespace ks::interp {
namespace {
using namespace ops;
using fp::r25;
using fp::single;

// The quantized loads and stores, one kind per GQR: each handler's branch on the GQR's type
// then sees the one type that GQR holds, not the mix of all of them.
#define KS_PSQ_FORM(X, form) X(form##0) X(form##1) X(form##2) X(form##3) X(form##4) X(form##5) X(form##6) X(form##7)
#define KS_PSQ_KINDS(X) KS_PSQ_FORM(X, PsqL) KS_PSQ_FORM(X, PsqLu) KS_PSQ_FORM(X, PsqSt) KS_PSQ_FORM(X, PsqStu)

// A compare fused with a branch on its LT, GT or EQ bit, one kind per bit and sense: set or
// clear LT (Lt, Ge), GT (Gt, Le), EQ (Eq, Ne), in that order. The SO bit takes the kinds
// that test the field's word.
#define KS_FUSED_FORM(X, form) X(form##Lt) X(form##Ge) X(form##Gt) X(form##Le) X(form##Eq) X(form##Ne)
#define KS_FUSED_KINDS(X) \
  KS_FUSED_FORM(X, CmpiIf) KS_FUSED_FORM(X, CmpliIf) KS_FUSED_FORM(X, CmpIf) KS_FUSED_FORM(X, CmplIf) \
  KS_FUSED_FORM(X, AndiRcIf)

#define KS_PREDECODED_KINDS(X) \
  X(Generic) X(End) X(Li) X(Addi) X(Lis) X(Addis) X(Mulli) X(Subfic) X(Cmpli) X(Cmpi) X(Addic) \
  X(AddicRc) X(Ori) X(Xori) X(AndiRc) X(Lwz) X(Lwzu) X(Lbz) X(Lbzu) X(Stw) X(Stwu) X(Stb) X(Stbu) \
  X(Lhz) X(Lhzu) X(Lha) X(Sth) X(Sthu) X(Lfs) X(Lfsu) X(Lfd) X(Lfdu) X(Stfs) X(Stfsu) X(Stfd) \
  X(Stfdu) X(Cmp) X(Cmpl) X(Lwzx) X(Lbzx) X(Lhzx) X(Stwx) X(Stbx) X(Sthx) X(Lfsx) X(Lfdx) \
  X(Stfsx) X(Stfdx) X(Mflr) X(Mtlr) X(Mfctr) X(Mtctr) X(Fadds) X(Fsubs) X(Fmuls) X(Fdivs) \
  X(Fmadds) X(Fmsubs) X(Fnmadds) X(Fnmsubs) X(Fadd) X(Fsub) X(Fmul) X(Fdiv) X(Fmadd) X(Fmsub) \
  X(Fnmadd) X(Fnmsub) X(Fmr) X(Fneg) X(Fabs) X(Frsp) X(B) X(CallLocal) X(BcCr) X(BcCtr) X(Bc) X(JumpLocal) X(BcCrLocal) X(BcCtrLocal) X(BdnzLocal) X(Blr) X(Bclr) \
  X(Bcctr) X(Stale) X(CmpiBc) X(CmpliBc) X(CmpBc) X(CmplBc) X(AndiRcBc) KS_FUSED_KINDS(X) \
  KS_PSQ_KINDS(X) X(PsNeg) X(PsMr) X(PsNabs) X(PsAbs) X(PsMerge00) X(PsMerge01) \
  X(PsMerge10) X(PsMerge11) X(PsSum0) X(PsSum1) X(PsMuls0) X(PsMuls1) X(PsMadds0) X(PsMadds1) X(PsDiv) \
  X(PsSub) X(PsAdd) X(PsSel) X(PsRes) X(PsMul) X(PsRsqrte) X(PsMsub) X(PsMadd) X(PsNmsub) X(PsNmadd)

// Kinds with a record form: Y names the form that also sets CR0, the next kind.
#define KS_RECORD_KINDS(X, Y) \
  X(Rlwinm) Y(Rlwinm) X(Rlwimi) Y(Rlwimi) X(Rlwnm) Y(Rlwnm) X(Srwi) Y(Srwi) X(Slwi) Y(Slwi) \
  X(AndMask) Y(AndMask) X(Add) Y(Add) X(Subf) Y(Subf) X(Neg) Y(Neg) X(Mullw) Y(Mullw) \
  X(Addc) Y(Addc) X(Adde) Y(Adde) X(Subfc) Y(Subfc) X(Subfe) Y(Subfe) X(Addze) Y(Addze) \
  X(Divwu) Y(Divwu) X(Divw) Y(Divw) X(Mulhwu) Y(Mulhwu) X(And) Y(And) X(Andc) Y(Andc) X(Or) Y(Or) \
  X(Mr) Y(Mr) X(Orc) Y(Orc) X(Nor) Y(Nor) X(Xor) Y(Xor) X(Nand) Y(Nand) X(Eqv) Y(Eqv) \
  X(Slw) Y(Slw) X(Srw) Y(Srw) X(Sraw) Y(Sraw) X(Srawi) Y(Srawi) X(Cntlzw) Y(Cntlzw) \
  X(Extsh) Y(Extsh) X(Extsb) Y(Extsb)

// Two words in one entry: a word of the first list followed by a word of the second, by a
// branch within the run, or by one of the commonest compares fused with its branch. The
// pair's handler runs the first word's work in place and goes on to the second's without the
// indirect jump between them; the second keeps its own entry for jumps to it. The lists,
// KS_PAIR_FIRST, KS_PAIR_SECOND and KS_PAIR_BRANCH, and the handlers are generated from
// pair_list.cmake.
#include "interp/predecoded_pair_list.inc"
#define KS_PAIR_ONE(P, K1, K2) P(K1, K2)
#define KS_PAIR_ROW(P, K) KS_PAIR_SECOND(KS_PAIR_ONE, P, K) KS_PAIR_BRANCH(KS_PAIR_ONE, P, K)
#define KS_PAIR_KINDS(P) KS_PAIR_FIRST(KS_PAIR_ROW, P)

enum Kind : u16 {
#define KS_KIND_ENUM(name) k##name,
#define KS_KIND_ENUM_RC(name) k##name##Rc,
#define KS_KIND_ENUM_PAIR(first, second) kPair##first##second,
  KS_PREDECODED_KINDS(KS_KIND_ENUM) KS_RECORD_KINDS(KS_KIND_ENUM, KS_KIND_ENUM_RC) KS_PAIR_KINDS(KS_KIND_ENUM_PAIR)
#undef KS_KIND_ENUM_PAIR
#undef KS_KIND_ENUM
#undef KS_KIND_ENUM_RC
};

// Whether a kind has its record form next to it.
constexpr bool kHasRecordForm[] = {
#define KS_KIND_NO(name) false,
#define KS_KIND_YES(name) true,
#define KS_KIND_NO_PAIR(first, second) false,
    KS_PREDECODED_KINDS(KS_KIND_NO) KS_RECORD_KINDS(KS_KIND_YES, KS_KIND_NO) KS_PAIR_KINDS(KS_KIND_NO_PAIR)
#undef KS_KIND_NO_PAIR
#undef KS_KIND_NO
#undef KS_KIND_YES
};

constexpr u32 kKinds = sizeof(kHasRecordForm);

// The kinds of the pair lists in their order, for finding a pair's kind.
#define KS_PAIR_LIST_KIND(P, K) k##K,
constexpr Kind kPairFirsts[] = {KS_PAIR_FIRST(KS_PAIR_LIST_KIND, _)};
#undef KS_PAIR_LIST_KIND
#define KS_PAIR_LIST_KIND(P, K, K2) k##K2,
constexpr Kind kPairSeconds[] = {KS_PAIR_SECOND(KS_PAIR_LIST_KIND, _, _) KS_PAIR_BRANCH(KS_PAIR_LIST_KIND, _, _)};
#undef KS_PAIR_LIST_KIND
constexpr u32 kPairFirstKind = kPairLiLi;

// One decoded word. handler is its handler's address (turned stale, atomically, when the
// word's page is written), jumped to without arithmetic; the word's address follows from the
// entry's place in its run. d, a, b are the register fields (bo
// and bi for branches, the CR field for compares, W of psq loads and stores); imm the
// immediate, mask, branch target or the word itself; aux the record or link bit, or for a
// fused compare the CR bit its branch tests and, above it, the value that takes the branch.
struct Op {
  const void* handler;
  u32 imm;
  u8 d, a, b, aux;
};
static_assert(sizeof(Op) == 16);

// A run of interpreted words [start, end) and the index of its first entry; its entries are
// followed by an End entry for the word after the run.
struct Run {
  u32 start, end, first;
};

struct Cache {
  std::vector<Op> ops;
  std::vector<Run> runs;  // by start
  // Each kind's handler address, filled by the run loop itself before the first decode.
  const void* handlers[kKinds];
  bool handlers_known = false;
  bool decode_paired = true;
};
Cache& cache() {
  static Cache c;
  return c;
}

// How a primary opcode's word becomes an entry: its kind from the tables below, and what the
// immediate field holds.
enum class Form : u8 {
  generic,      // the plain decoder's
  simm,         // kind, signed immediate
  uimm,         // kind, unsigned immediate
  uimm_high,    // kind, unsigned immediate in the upper half
  add,          // addi / addis: li / lis when rA is 0
  compare,      // cmpi / cmpli: the 32-bit form only, the CR field in d
  rotate,       // rlwimi / rlwnm: the mask as imm
  rlwinm,       // rlwinm and its shift and mask forms
  bc,
  b,
  branch_reg,   // bclr, bcctr
  x31,          // by the extended opcode
  fp_single,    // 59: the A-forms
  fp_double,    // 63: the X-form moves, then the A-forms
  paired,       // 4: the paired-single forms
  quantized,    // psq_l, psq_lu, psq_st, psq_stu: one kind per GQR
};
struct Primary {
  Form form = Form::generic;
  Kind kind = kGeneric;
};

constexpr std::array<Primary, 64> kPrimary = [] {
  std::array<Primary, 64> t{};
  t[4] = {Form::paired, kGeneric};
  t[7] = {Form::simm, kMulli};
  t[8] = {Form::simm, kSubfic};
  t[10] = {Form::compare, kCmpli};
  t[11] = {Form::compare, kCmpi};
  t[12] = {Form::simm, kAddic};
  t[13] = {Form::simm, kAddicRc};
  t[14] = {Form::add, kAddi};
  t[15] = {Form::add, kAddis};
  t[16] = {Form::bc, kBc};
  t[18] = {Form::b, kB};
  t[19] = {Form::branch_reg, kGeneric};
  t[20] = {Form::rotate, kRlwimi};
  t[21] = {Form::rlwinm, kRlwinm};
  t[23] = {Form::rotate, kRlwnm};
  t[24] = {Form::uimm, kOri};
  t[25] = {Form::uimm_high, kOri};
  t[26] = {Form::uimm, kXori};
  t[27] = {Form::uimm_high, kXori};
  t[28] = {Form::uimm, kAndiRc};
  t[29] = {Form::uimm_high, kAndiRc};
  t[31] = {Form::x31, kGeneric};
  const Kind memory[] = {kLwz, kLwzu, kLbz, kLbzu, kStw, kStwu, kStb, kStbu, kLhz, kLhzu, kLha, kGeneric,
                         kSth, kSthu, kGeneric, kGeneric, kLfs, kLfsu, kLfd, kLfdu, kStfs, kStfsu, kStfd, kStfdu};
  for (u32 i = 0; i < std::size(memory); ++i)
    if (memory[i] != kGeneric) t[32 + i] = {Form::simm, memory[i]};
  t[56] = {Form::quantized, kPsqL0};
  t[57] = {Form::quantized, kPsqLu0};
  t[59] = {Form::fp_single, kGeneric};
  t[60] = {Form::quantized, kPsqSt0};
  t[61] = {Form::quantized, kPsqStu0};
  t[63] = {Form::fp_double, kGeneric};
  return t;
}();

// An extended opcode table: kGeneric where the word is not this table's, kPlain where the
// plain decoder takes it before the tables that follow are looked at.
constexpr Kind kPlain = static_cast<Kind>(0xFFFF);
template <size_t N>
struct Extended {
  Kind kind[N];
  constexpr Extended(std::initializer_list<std::pair<u32, Kind>> entries) : kind{} {
    for (Kind& k : kind) k = kGeneric;
    for (const auto& [xo, k] : entries) kind[xo] = k;
  }
  constexpr Kind operator[](u32 xo) const { return kind[xo]; }
};

// Opcode 31 by its ten-bit extended opcode (the OE forms share their kind). or, cmp, cmpl and
// the SPR moves are refined below.
static_assert(kMfctr == kMflr + 2 && kMtctr == kMtlr + 2, "the CTR moves follow the LR moves by two kinds");
constexpr Extended<1024> kX31 = {
    {266, kAdd},    {778, kAdd},    {40, kSubf},    {552, kSubf},   {104, kNeg},    {616, kNeg},
    {235, kMullw},  {747, kMullw},  {10, kAddc},    {522, kAddc},   {138, kAdde},   {650, kAdde},
    {8, kSubfc},    {520, kSubfc},  {136, kSubfe},  {648, kSubfe},  {202, kAddze},  {714, kAddze},
    {459, kDivwu},  {971, kDivwu},  {491, kDivw},   {1003, kDivw},  {11, kMulhwu},  {28, kAnd},
    {60, kAndc},    {444, kOr},     {412, kOrc},    {124, kNor},    {316, kXor},    {476, kNand},
    {284, kEqv},    {24, kSlw},     {536, kSrw},    {792, kSraw},   {824, kSrawi},  {26, kCntlzw},
    {922, kExtsh},  {954, kExtsb},  {0, kCmp},      {32, kCmpl},    {23, kLwzx},    {87, kLbzx},
    {279, kLhzx},   {151, kStwx},   {215, kStbx},   {407, kSthx},   {535, kLfsx},   {599, kLfdx},
    {663, kStfsx},  {727, kStfdx},  {339, kMflr},   {467, kMtlr},
};
// 59 and 63 by the A-form's five bits.
constexpr Extended<32> kFpSingle = {{18, kFdivs}, {20, kFsubs}, {21, kFadds}, {25, kFmuls},
                                    {28, kFmsubs}, {29, kFmadds}, {30, kFnmsubs}, {31, kFnmadds}};
constexpr Extended<32> kFpDouble = {{18, kFdiv}, {20, kFsub}, {21, kFadd}, {25, kFmul},
                                    {28, kFmsub}, {29, kFmadd}, {30, kFnmsub}, {31, kFnmadd}};
// 63's X-forms, which the plain decoder looks at before the A-forms.
constexpr Extended<1024> kFpDoubleX = {{12, kFrsp},   {40, kFneg},   {72, kFmr},    {264, kFabs},
                                       {0, kPlain},   {32, kPlain},  {14, kPlain},  {15, kPlain},
                                       {136, kPlain}, {583, kPlain}, {711, kPlain}, {38, kPlain},
                                       {70, kPlain},  {134, kPlain}};
// 4 in the plain decoder's order: the X-forms, the indexed quantized forms (six bits), then
// the A-forms.
constexpr Extended<1024> kPairedX = {{40, kPsNeg},      {72, kPsMr},       {136, kPsNabs},    {264, kPsAbs},
                                     {528, kPsMerge00}, {560, kPsMerge01}, {592, kPsMerge10}, {624, kPsMerge11},
                                     {0, kPlain},       {32, kPlain},      {64, kPlain},      {96, kPlain},
                                     {1014, kPlain}};
constexpr Extended<64> kPairedIndexed = {{6, kPlain}, {7, kPlain}, {38, kPlain}, {39, kPlain}};
constexpr Extended<32> kPairedA = {{10, kPsSum0}, {11, kPsSum1}, {12, kPsMuls0}, {13, kPsMuls1}, {14, kPsMadds0},
                                   {15, kPsMadds1}, {18, kPsDiv},  {20, kPsSub},   {21, kPsAdd},   {23, kPsSel},
                                   {24, kPsRes},   {25, kPsMul},   {26, kPsRsqrte}, {28, kPsMsub}, {29, kPsMadd},
                                   {30, kPsNmsub}, {31, kPsNmadd}};

// run_start and run_end bound the run the word is in: a branch that stays in it without
// linking keeps its distance in words as imm. op.imm holds the word on entry.
Kind decode_kind(u32 insn, u32 pc, bool fixups, u32 run_start, u32 run_end, Op& op) {
  auto local = [&](u32 target) {
    return !(insn & 1) && target >= run_start && target < run_end;
  };
  auto words_to = [&](u32 target) { return static_cast<u32>(static_cast<s32>(target - pc) / 4); };
  const Primary p = kPrimary[insn >> 26];
  switch (p.form) {
    case Form::generic: return kGeneric;
    case Form::simm: op.imm = simm(insn); return p.kind;
    case Form::uimm: op.imm = uimm(insn); return p.kind;
    case Form::uimm_high: op.imm = uimm(insn) << 16; return p.kind;
    case Form::add:
      op.imm = p.kind == kAddis ? insn << 16 : simm(insn);
      return op.a ? p.kind : p.kind == kAddis ? kLis : kLi;
    case Form::compare:
      if (insn & (1u << 21)) return kGeneric;
      op.imm = p.kind == kCmpi ? simm(insn) : uimm(insn);
      op.d >>= 2;
      return p.kind;
    case Form::rotate: op.imm = rotate_mask((insn >> 6) & 31, (insn >> 1) & 31); return p.kind;
    case Form::rlwinm: {
      const u32 sh = op.b, mb = (insn >> 6) & 31, me = (insn >> 1) & 31;
      op.imm = rotate_mask(mb, me);
      if (sh == 0) return kAndMask;
      if (mb == 0 && me == 31 - sh) return kSlwi;
      if (me == 31 && sh == 32 - mb) {
        op.b = static_cast<u8>(mb);
        return kSrwi;
      }
      return kRlwinm;
    }
    case Form::bc: {
      const u32 bo = op.d;
      const u32 bd = static_cast<u32>(static_cast<s32>(static_cast<s16>(insn & 0xFFFC)));
      const u32 target = ((insn & 2) ? 0 : pc) + bd;
      const bool cr_only = (bo & 4) && !(bo & 16), ctr_only = (bo & 16) && !(bo & 4);
      if ((cr_only || ctr_only) && local(target)) {
        op.imm = words_to(target);
        return cr_only ? kBcCrLocal : (bo & 2) ? kBcCtrLocal : kBdnzLocal;
      }
      op.imm = target;
      return cr_only ? kBcCr : ctr_only ? kBcCtr : kBc;
    }
    case Form::b: {
      const u32 li = static_cast<u32>((static_cast<s32>(insn << 6)) >> 6) & ~3u;
      u32 target = ((insn & 2) ? 0 : pc) + li;
      if (fixups) detail::fixup_target(pc, target);
      const bool inside = target >= run_start && target < run_end;
      if (inside) op.imm = words_to(target);
      else op.imm = target;
      return !inside ? kB : (insn & 1) ? kCallLocal : kJumpLocal;
    }
    case Form::branch_reg:
      switch ((insn >> 1) & 0x3FF) {
        case 16: return op.d == 20 && !(insn & 1) ? kBlr : kBclr;
        case 528: return kBcctr;
        default: return kGeneric;
      }
    case Form::x31: {
      const Kind k = kX31[(insn >> 1) & 0x3FF];
      switch (k) {
        case kOr: return op.d == op.b ? kMr : kOr;
        case kCmp:
        case kCmpl:
          if (insn & (1u << 21)) return kGeneric;
          op.d >>= 2;
          return k;
        case kMflr:
        case kMtlr: {
          const u32 spr = op.a | (u32(op.b) << 5);
          return spr == 8 ? k : spr == 9 ? static_cast<Kind>(k + 2) : kGeneric;
        }
        default: return k;
      }
    }
    case Form::fp_single:
      if (insn & 1) return kGeneric;  // the plain decoder's fatal text
      return kFpSingle[(insn >> 1) & 31];
    case Form::fp_double: {
      const Kind x = kFpDoubleX[(insn >> 1) & 0x3FF];
      if (x != kGeneric) return x == kPlain ? kGeneric : x;
      if (insn & 1) return kGeneric;
      return kFpDouble[(insn >> 1) & 31];
    }
    case Form::paired: {
      if (!cache().decode_paired) return kGeneric;
      const Kind x = kPairedX[(insn >> 1) & 0x3FF];
      if (x != kGeneric) return x == kPlain ? kGeneric : x;
      if (kPairedIndexed[(insn >> 1) & 63] == kPlain) return kGeneric;
      return kPairedA[(insn >> 1) & 31];
    }
    case Form::quantized:
      if (!cache().decode_paired) return kGeneric;
      op.imm = static_cast<u32>(static_cast<s32>(insn << 20) >> 20);
      op.b = static_cast<u8>((insn >> 15) & 1);  // W
      return static_cast<Kind>(p.kind + ((insn >> 12) & 7));
  }
  return kGeneric;
}

// Pure in (word, address): an entry stands for its word wherever that word is found there.
Op decode(u32 insn, u32 pc, bool fixups, u32 run_start, u32 run_end, Kind& kind_out) {
  Op op{nullptr, insn, static_cast<u8>(field_d(insn)), static_cast<u8>(field_a(insn)),
        static_cast<u8>(field_b(insn)), static_cast<u8>(insn & 1)};
  Kind kind = decode_kind(insn, pc, fixups, run_start, run_end, op);
  if ((insn & 1) && kHasRecordForm[kind]) kind = static_cast<Kind>(kind + 1);
  // The (rA|0) forms with rA = 0 are rare: the plain decoder runs them, so the handlers
  // always add rA.
  switch (kind) {
    case kLwz: case kLbz: case kStw: case kStb: case kLhz: case kLha: case kSth: case kLfs: case kLfd:
    case kStfs: case kStfd: case kLwzx: case kLbzx: case kLhzx: case kStwx: case kStbx: case kSthx:
    case kLfsx: case kLfdx: case kStfsx: case kStfdx:
      if (op.a == 0) {
        kind = kGeneric;
        op.imm = insn;
      }
      break;
    default:
      if (op.a == 0 && ((kind >= kPsqL0 && kind <= kPsqL7) || (kind >= kPsqSt0 && kind <= kPsqSt7))) {
        kind = kGeneric;
        op.imm = insn;
      }
      break;
  }
  op.handler = cache().handlers[kind];
  kind_out = kind;
  return op;
}

// A compare, or andi., whose next word is a conditional branch on a bit of the same CR field
// within the run becomes one entry; the branch keeps its own entry for jumps to it.
// kind becomes the fused entry's kind.
void fuse_compare_and_branch(Op& first, const Op& next, Kind& kind, Kind next_kind) {
  if (next_kind != kBcCrLocal) return;
  Kind fused, by_bit;
  u32 field = first.d;
  switch (kind) {
    case kCmpi: fused = kCmpiBc, by_bit = kCmpiIfLt; break;
    case kCmpli: fused = kCmpliBc, by_bit = kCmpliIfLt; break;
    case kCmp: fused = kCmpBc, by_bit = kCmpIfLt; break;
    case kCmpl: fused = kCmplBc, by_bit = kCmplIfLt; break;
    case kAndiRc: fused = kAndiRcBc, by_bit = kAndiRcIfLt, field = 0; break;
    default: return;
  }
  if ((next.a >> 2) != field) return;
  const u32 bit = next.a & 3;
  if (bit != 3) fused = static_cast<Kind>(by_bit + 2 * bit + ((next.d & 8) ? 0 : 1));
  first.handler = cache().handlers[fused];
  first.aux = static_cast<u8>((next.a & 3) | ((next.d & 8) ? 4 : 0));
  kind = fused;
}

// A word of the first pair list whose next word is of the second becomes their pair.
void pair_words(Op& first, Kind kind, Kind next_kind) {
  const Kind* f = std::find(std::begin(kPairFirsts), std::end(kPairFirsts), kind);
  const Kind* s = std::find(std::begin(kPairSeconds), std::end(kPairSeconds), next_kind);
  if (f == std::end(kPairFirsts) || s == std::end(kPairSeconds)) return;
  const u32 pair = kPairFirstKind + static_cast<u32>(f - kPairFirsts) * std::size(kPairSeconds) +
                   static_cast<u32>(s - kPairSeconds);
  first.handler = cache().handlers[pair];
}

// A CR field in one store: its four bytes LT, GT, EQ, SO lie in address order.
static_assert(std::endian::native == std::endian::little);
// Returns the four bytes as one word, for a fused branch to test.
inline u32 put_cr_field(GuestContext* c, u32 field, bool lt, bool gt) {
  const u32 w = (lt ? 1u : gt ? 0x100u : 0x10000u) | u32(c->xer_so) << 24;
  std::memcpy(&c->cr[field * 4], &w, 4);
  return w;
}
inline u32 put_cr0(GuestContext* c, u32 r) { return put_cr_field(c, 0, static_cast<s32>(r) < 0, static_cast<s32>(r) > 0); }

// srawi: a zero shift clears CA.
inline u32 srawi(GuestContext* c, u32 s, u32 n) {
  if (n == 0) {
    c->xer_ca = 0;
    return s;
  }
  return sraw(c, s, n);
}

// The quantized loads and stores of the loop over decoded code: quantized_load's and
// quantized_store's results, with one branch on the type instead of one per element and both
// singles moved in one access. A pair that wraps past the top of the address space takes the
// shared functions.
[[gnu::always_inline]] inline void psq_load(GuestContext* c, u8* mem, u32 reg, u32 ea, u32 w, u32 i) {
  using namespace quantized_detail;
  if (__builtin_expect(ea > 0xFFFFFFF8u, 0)) return quantized_load(c, mem, reg, ea, w, i);
  const u32 gqr = c->gqr[i];
  const u32 type = (gqr >> 16) & 7;
  const u8* p = mem + ea;
  GuestContext::Fpr& fr = c->fpr[reg];
  if (type < 4) {
    if (w) {
      fr = {static_cast<f64>(std::bit_cast<f32>(mem::load_be<u32>(p))), 1.0};
    } else {
      const u64 both = mem::load_be<u64>(p);
      fr = {static_cast<f64>(std::bit_cast<f32>(static_cast<u32>(both >> 32))),
            static_cast<f64>(std::bit_cast<f32>(static_cast<u32>(both)))};
    }
    return;
  }
  const f32 factor = kScales.load[(gqr >> 24) & 63];
  f32 x, y = 0;
  switch (type) {
    case 4:
      x = static_cast<f32>(p[0]);
      if (!w) y = static_cast<f32>(p[1]);
      break;
    case 5:
      x = static_cast<f32>(mem::load_be<u16>(p));
      if (!w) y = static_cast<f32>(mem::load_be<u16>(p + 2));
      break;
    case 6:
      x = static_cast<f32>(static_cast<s8>(p[0]));
      if (!w) y = static_cast<f32>(static_cast<s8>(p[1]));
      break;
    default:
      x = static_cast<f32>(static_cast<s16>(mem::load_be<u16>(p)));
      if (!w) y = static_cast<f32>(static_cast<s16>(mem::load_be<u16>(p + 2)));
      break;
  }
  fr = {static_cast<f64>(x * factor), w ? 1.0 : static_cast<f64>(y * factor)};
}

[[gnu::always_inline]] inline void psq_store(GuestContext* c, u8* mem, u32 reg, u32 ea, u32 w, u32 i) {
  using namespace quantized_detail;
  if (__builtin_expect(ea > 0xFFFFFFF8u, 0)) return quantized_store(c, mem, reg, ea, w, i);
  const u32 gqr = c->gqr[i];
  const u32 type = gqr & 7;
  u8* p = mem + ea;
  const GuestContext::Fpr fr = c->fpr[reg];
  if (type < 4) {
    const u32 x = std::bit_cast<u32>(static_cast<f32>(fr.ps0));
    if (w)
      mem::store_be<u32>(p, x);
    else
      mem::store_be<u64>(p, u64(x) << 32 | std::bit_cast<u32>(static_cast<f32>(fr.ps1)));
    return;
  }
  const f32 factor = kScales.store[(gqr >> 8) & 63];
  const f32 x = static_cast<f32>(fr.ps0) * factor;
  const f32 y = static_cast<f32>(fr.ps1) * factor;
  switch (type) {
    case 4:
      p[0] = static_cast<u8>(saturate(x, 0.0f, 255.0f));
      if (!w) p[1] = static_cast<u8>(saturate(y, 0.0f, 255.0f));
      break;
    case 5:
      mem::store_be<u16>(p, static_cast<u16>(saturate(x, 0.0f, 65535.0f)));
      if (!w) mem::store_be<u16>(p + 2, static_cast<u16>(saturate(y, 0.0f, 65535.0f)));
      break;
    case 6:
      p[0] = static_cast<u8>(saturate(x, -128.0f, 127.0f));
      if (!w) p[1] = static_cast<u8>(saturate(y, -128.0f, 127.0f));
      break;
    default:
      mem::store_be<u16>(p, static_cast<u16>(saturate(x, -32768.0f, 32767.0f)));
      if (!w) mem::store_be<u16>(p + 2, static_cast<u16>(saturate(y, -32768.0f, 32767.0f)));
      break;
  }
}

// The frC field of A-form floating-point words.
inline u32 field_c(u32 insn) { return (insn >> 6) & 31; }

// Finds the run holding pc.
const Run* find_run(const Cache& k, u32 pc) {
  auto it = std::upper_bound(k.runs.begin(), k.runs.end(), pc, [](u32 v, const Run& r) { return v < r.start; });
  if (it == k.runs.begin()) return nullptr;
  --it;
  return pc < it->end && !((pc - it->start) & 3) ? &*it : nullptr;
}

// One activation from pc, in entry when the caller knows the run that holds pc. Called with
// a null context it only records the handlers' addresses.
void run_loop(GuestContext* c, u8* mem, u32 pc, const Run* entry) {
#define KS_KIND_OFFSET(name) &&L_##name,
  if (!c) {
#define KS_KIND_OFFSET_RC(name) KS_KIND_OFFSET(name##Rc)
#define KS_KIND_OFFSET_PAIR(first, second) &&L_Pair##first##second,
    const void* const labels[] = {KS_PREDECODED_KINDS(KS_KIND_OFFSET) KS_RECORD_KINDS(KS_KIND_OFFSET, KS_KIND_OFFSET_RC)
                                      KS_PAIR_KINDS(KS_KIND_OFFSET_PAIR)};
#undef KS_KIND_OFFSET_PAIR
#undef KS_KIND_OFFSET_RC
    std::memcpy(cache().handlers, labels, sizeof labels);
    cache().handlers_known = true;
    return;
  }
#undef KS_KIND_OFFSET
  const Cache& k = cache();
  // The entries hold this function's label addresses: a copy of it made by the compiler
  // would have others.
  if (k.handlers[kGeneric] != &&L_Generic) log::fatal("interpreter: the decoded handlers are not this loop's");
  const u8* map = detail::code_map();
  if (!entry) entry = find_run(k, pc);
  if (!entry) {
    detail::run_plain(c, mem, pc);
    return;
  }
  u32* r = c->gpr;
  GuestContext::Fpr* f = c->fpr;
  const Op* ops = k.ops.data();
  u32 run_start = entry->start, run_bytes = entry->end - entry->start;
  const Op* run_ops = ops + entry->first;
  const Op* op = run_ops + ((pc - run_start) >> 2);
  const Run* run = entry;
  u32 target;
  bool link;

#define PC (run_start + static_cast<u32>(op - run_ops) * 4)
  // Relaxed: a write into the code turns the handler stale from another thread.
#define DISPATCH() goto* __atomic_load_n(&op->handler, __ATOMIC_RELAXED)
#define NEXT() \
  do {         \
    ++op;      \
    DISPATCH(); \
  } while (0)
#define RD r[op->d]
#define RA r[op->a]
#define RB r[op->b]
#define BASE RA

  DISPATCH();

L_Generic:
  detail::exec_straight(c, mem, op->imm, PC);
  NEXT();
L_End:    // the word after a run
L_Stale:  // a word whose page was written after it was decoded
  detail::run_plain(c, mem, PC);
  return;
L_Li: RD = op->imm; NEXT();
L_Addi: RD = RA + op->imm; NEXT();
L_Lis: RD = op->imm; NEXT();
L_Addis: RD = RA + op->imm; NEXT();
L_Mulli: RD = RA * op->imm; NEXT();
L_Subfic: RD = add_carry(c, ~RA, op->imm, 1); NEXT();
L_Cmpli: put_cr_field(c, op->d, RA < op->imm, RA > op->imm); NEXT();
L_Cmpi:
  put_cr_field(c, op->d, static_cast<s32>(RA) < static_cast<s32>(op->imm), static_cast<s32>(RA) > static_cast<s32>(op->imm));
  NEXT();
L_Addic: RD = add_carry(c, RA, op->imm, 0); NEXT();
L_AddicRc:
  RD = add_carry(c, RA, op->imm, 0);
  put_cr0(c, RD);
  NEXT();
#define DEF_A(name, expr) \
  L_##name : {            \
    const u32 v = expr;   \
    RA = v;               \
    NEXT();               \
  }                       \
  L_##name##Rc : {        \
    const u32 v = expr;   \
    RA = v;               \
    put_cr0(c, v);        \
    NEXT();               \
  }
#define DEF_D(name, expr) \
  L_##name : {            \
    const u32 v = expr;   \
    RD = v;               \
    NEXT();               \
  }                       \
  L_##name##Rc : {        \
    const u32 v = expr;   \
    RD = v;               \
    put_cr0(c, v);        \
    NEXT();               \
  }
  DEF_A(Rlwinm, std::rotl(RD, op->b) & op->imm)
  DEF_A(Rlwimi, (std::rotl(RD, op->b) & op->imm) | (RA & ~op->imm))
  DEF_A(Rlwnm, std::rotl(RD, static_cast<int>(RB & 31)) & op->imm)
  DEF_A(Srwi, RD >> op->b)
  DEF_A(Slwi, RD << op->b)
  DEF_A(AndMask, RD & op->imm)
L_Ori: RA = RD | op->imm; NEXT();
L_Xori: RA = RD ^ op->imm; NEXT();
L_AndiRc: {
  const u32 v = RD & op->imm;
  RA = v;
  put_cr0(c, v);
  NEXT();
}
L_Lwz: RD = ld32(mem, BASE + op->imm); NEXT();
L_Lwzu: { const u32 ea = RA + op->imm; RD = ld32(mem, ea); RA = ea; NEXT(); }
L_Lbz: RD = mem[u32(BASE + op->imm)]; NEXT();
L_Lbzu: { const u32 ea = RA + op->imm; RD = mem[ea]; RA = ea; NEXT(); }
L_Stw: st32(mem, BASE + op->imm, RD); NEXT();
L_Stwu: { const u32 ea = RA + op->imm; st32(mem, ea, RD); RA = ea; NEXT(); }
L_Stb: mem[u32(BASE + op->imm)] = static_cast<u8>(RD); NEXT();
L_Stbu: { const u32 ea = RA + op->imm; mem[ea] = static_cast<u8>(RD); RA = ea; NEXT(); }
L_Lhz: RD = ld16(mem, BASE + op->imm); NEXT();
L_Lhzu: { const u32 ea = RA + op->imm; RD = ld16(mem, ea); RA = ea; NEXT(); }
L_Lha: RD = static_cast<u32>(static_cast<s32>(static_cast<s16>(ld16(mem, BASE + op->imm)))); NEXT();
L_Sth: st16(mem, BASE + op->imm, static_cast<u16>(RD)); NEXT();
L_Sthu: { const u32 ea = RA + op->imm; st16(mem, ea, static_cast<u16>(RD)); RA = ea; NEXT(); }
L_Lfs: { const f64 v = fp::load_single(ld32(mem, BASE + op->imm)); f[op->d] = {v, v}; NEXT(); }
L_Lfsu: {
  const u32 ea = RA + op->imm;
  const f64 v = fp::load_single(ld32(mem, ea));
  f[op->d] = {v, v};
  RA = ea;
  NEXT();
}
L_Lfd: f[op->d].ps0 = fp::from_bits(mem::load_be<u64>(mem + u32(BASE + op->imm))); NEXT();
L_Lfdu: {
  const u32 ea = RA + op->imm;
  f[op->d].ps0 = fp::from_bits(mem::load_be<u64>(mem + ea));
  RA = ea;
  NEXT();
}
L_Stfs: st32(mem, BASE + op->imm, fp::store_single(f[op->d].ps0)); NEXT();
L_Stfsu: { const u32 ea = RA + op->imm; st32(mem, ea, fp::store_single(f[op->d].ps0)); RA = ea; NEXT(); }
L_Stfd: mem::store_be<u64>(mem + u32(BASE + op->imm), fp::bits(f[op->d].ps0)); NEXT();
L_Stfdu: {
  const u32 ea = RA + op->imm;
  mem::store_be<u64>(mem + ea, fp::bits(f[op->d].ps0));
  RA = ea;
  NEXT();
}

  DEF_D(Add, RA + RB)
  DEF_D(Subf, RB - RA)
  DEF_D(Neg, 0u - RA)
  DEF_D(Mullw, RA * RB)
  DEF_D(Addc, add_carry(c, RA, RB, 0))
  DEF_D(Adde, add_carry(c, RA, RB, c->xer_ca))
  DEF_D(Subfc, add_carry(c, ~RA, RB, 1))
  DEF_D(Subfe, add_carry(c, ~RA, RB, c->xer_ca))
  DEF_D(Addze, add_carry(c, RA, 0, c->xer_ca))
  DEF_D(Divwu, RB ? RA / RB : 0)
  DEF_D(Divw, divw(RA, RB))
  DEF_D(Mulhwu, static_cast<u32>((u64(RA) * RB) >> 32))
  DEF_A(And, RD & RB)
  DEF_A(Andc, RD & ~RB)
  DEF_A(Or, RD | RB)
  DEF_A(Mr, RD)
  DEF_A(Orc, RD | ~RB)
  DEF_A(Nor, ~(RD | RB))
  DEF_A(Xor, RD ^ RB)
  DEF_A(Nand, ~(RD & RB))
  DEF_A(Eqv, ~(RD ^ RB))
  DEF_A(Slw, (RB & 0x20) ? 0 : RD << (RB & 31))
  DEF_A(Srw, (RB & 0x20) ? 0 : RD >> (RB & 31))
  DEF_A(Sraw, sraw(c, RD, RB))
  DEF_A(Srawi, srawi(c, RD, op->b))
  DEF_A(Cntlzw, RD ? static_cast<u32>(std::countl_zero(RD)) : 32)
  DEF_A(Extsh, static_cast<u32>(static_cast<s32>(static_cast<s16>(RD))))
  DEF_A(Extsb, static_cast<u32>(static_cast<s32>(static_cast<s8>(RD))))
L_Cmp: put_cr_field(c, op->d, static_cast<s32>(RA) < static_cast<s32>(RB), static_cast<s32>(RA) > static_cast<s32>(RB)); NEXT();
L_Cmpl: put_cr_field(c, op->d, RA < RB, RA > RB); NEXT();
L_Lwzx: RD = ld32(mem, BASE + RB); NEXT();
L_Lbzx: RD = mem[u32(BASE + RB)]; NEXT();
L_Lhzx: RD = ld16(mem, BASE + RB); NEXT();
L_Stwx: st32(mem, BASE + RB, RD); NEXT();
L_Stbx: mem[u32(BASE + RB)] = static_cast<u8>(RD); NEXT();
L_Sthx: st16(mem, BASE + RB, static_cast<u16>(RD)); NEXT();
L_Lfsx: { const f64 v = fp::load_single(ld32(mem, BASE + RB)); f[op->d] = {v, v}; NEXT(); }
L_Lfdx: f[op->d].ps0 = fp::from_bits(mem::load_be<u64>(mem + u32(BASE + RB))); NEXT();
L_Stfsx: st32(mem, BASE + RB, fp::store_single(f[op->d].ps0)); NEXT();
L_Stfdx: mem::store_be<u64>(mem + u32(BASE + RB), fp::bits(f[op->d].ps0)); NEXT();
L_Mflr: RD = c->lr; NEXT();
L_Mtlr: c->lr = RD; NEXT();
L_Mfctr: RD = c->ctr; NEXT();
L_Mtctr: c->ctr = RD; NEXT();

  // Single precision: the result in both slots.
#define FA f[op->a].ps0
#define FB f[op->b].ps0
#define FC f[field_c(op->imm)].ps0
#define WRITE_S(expr)   \
  do {                  \
    const f64 v = expr; \
    f[op->d] = {v, v};  \
    NEXT();             \
  } while (0)
L_Fadds: WRITE_S(single(fp::add(FA, FB)));
L_Fsubs: WRITE_S(single(fp::sub(FA, FB)));
L_Fmuls: WRITE_S(single(fp::mul(FA, r25(FC))));
L_Fdivs: WRITE_S(single(fp::div(FA, FB)));
L_Fmadds: WRITE_S(single(fp::madd<true>(FA, r25(FC), FB)));
L_Fmsubs: WRITE_S(single(fp::msub<true>(FA, r25(FC), FB)));
L_Fnmadds: WRITE_S(fp::negated(single(fp::madd<true>(FA, r25(FC), FB))));
L_Fnmsubs: WRITE_S(fp::negated(single(fp::msub<true>(FA, r25(FC), FB))));
  // Double precision: slot 0 only.
#define WRITE_F(expr)      \
  do {                     \
    const f64 v = expr;    \
    f[op->d].ps0 = v;      \
    NEXT();                \
  } while (0)
L_Fadd: WRITE_F(fp::add(FA, FB));
L_Fsub: WRITE_F(fp::sub(FA, FB));
L_Fmul: WRITE_F(fp::mul(FA, FC));
L_Fdiv: WRITE_F(fp::div(FA, FB));
L_Fmadd: WRITE_F(fp::madd<true>(FA, FC, FB));
L_Fmsub: WRITE_F(fp::msub<true>(FA, FC, FB));
L_Fnmadd: WRITE_F(fp::negated(fp::madd<true>(FA, FC, FB)));
L_Fnmsub: WRITE_F(fp::negated(fp::msub<true>(FA, FC, FB)));
L_Fmr: WRITE_F(FB);
L_Fneg: WRITE_F(fp::with_sign_flipped(FB));
L_Fabs: WRITE_F(fp::with_sign_cleared(FB));
L_Frsp: WRITE_S(single(FB));

  // Paired singles: the same functions as the plain decoder's.
#define PA f[op->a]
#define PB f[op->b]
#define PC_REG f[field_c(op->imm)]
L_PsNeg: f[op->d] = paired::neg(PB); NEXT();
L_PsMr: f[op->d] = PB; NEXT();
L_PsNabs: f[op->d] = paired::nabs(PB); NEXT();
L_PsAbs: f[op->d] = paired::abs(PB); NEXT();
L_PsMerge00: f[op->d] = GuestContext::Fpr{PA.ps0, PB.ps0}; NEXT();
L_PsMerge01: f[op->d] = GuestContext::Fpr{PA.ps0, PB.ps1}; NEXT();
L_PsMerge10: f[op->d] = GuestContext::Fpr{PA.ps1, PB.ps0}; NEXT();
L_PsMerge11: f[op->d] = GuestContext::Fpr{PA.ps1, PB.ps1}; NEXT();
L_PsSum0: f[op->d] = paired::sum0(PA, PB, PC_REG); NEXT();
L_PsSum1: f[op->d] = paired::sum1(PA, PB, PC_REG); NEXT();
L_PsMuls0: f[op->d] = paired::muls(PA, PC_REG.ps0); NEXT();
L_PsMuls1: f[op->d] = paired::muls(PA, PC_REG.ps1); NEXT();
L_PsMadds0: f[op->d] = paired::madds<true>(PA, PB, PC_REG.ps0); NEXT();
L_PsMadds1: f[op->d] = paired::madds<true>(PA, PB, PC_REG.ps1); NEXT();
L_PsDiv: f[op->d] = paired::div(PA, PB); NEXT();
L_PsSub: f[op->d] = paired::sub(PA, PB); NEXT();
L_PsAdd: f[op->d] = paired::add(PA, PB); NEXT();
L_PsSel: f[op->d] = paired::sel(PA, PB, PC_REG); NEXT();
L_PsRes: f[op->d] = paired::res(PB); NEXT();
L_PsMul: f[op->d] = paired::mul(PA, PC_REG); NEXT();
L_PsRsqrte: f[op->d] = paired::rsqrte(PB); NEXT();
L_PsMsub: f[op->d] = paired::msub<true>(PA, PB, PC_REG); NEXT();
L_PsMadd: f[op->d] = paired::madd<true>(PA, PB, PC_REG); NEXT();
L_PsNmsub: f[op->d] = paired::nmsub<true>(PA, PB, PC_REG); NEXT();
L_PsNmadd: f[op->d] = paired::nmadd<true>(PA, PB, PC_REG); NEXT();
#undef PA
#undef PB
#undef PC_REG
#define PSQ_HANDLERS(i)                                  \
  L_PsqL##i : psq_load(c, mem, op->d, RA + op->imm, op->b, i); \
  NEXT();                                                \
  L_PsqLu##i : {                                         \
    const u32 ea = RA + op->imm;                         \
    psq_load(c, mem, op->d, ea, op->b, i);         \
    RA = ea;                                             \
    NEXT();                                              \
  }                                                      \
  L_PsqSt##i : psq_store(c, mem, op->d, RA + op->imm, op->b, i); \
  NEXT();                                                \
  L_PsqStu##i : {                                        \
    const u32 ea = RA + op->imm;                         \
    psq_store(c, mem, op->d, ea, op->b, i);        \
    RA = ea;                                             \
    NEXT();                                              \
  }
  PSQ_HANDLERS(0) PSQ_HANDLERS(1) PSQ_HANDLERS(2) PSQ_HANDLERS(3)
  PSQ_HANDLERS(4) PSQ_HANDLERS(5) PSQ_HANDLERS(6) PSQ_HANDLERS(7)
#undef PSQ_HANDLERS

  // The pairs: the first word's work, then the second's.
#define WORK_Li RD = op->imm;
#define WORK_Addi RD = RA + op->imm;
#define WORK_Lwz RD = ld32(mem, BASE + op->imm);
#define WORK_Stw st32(mem, BASE + op->imm, RD);
#define WORK_Lbz RD = mem[u32(BASE + op->imm)];
#define WORK_Stb mem[u32(BASE + op->imm)] = static_cast<u8>(RD);
#define WORK_Lwzx RD = ld32(mem, BASE + RB);
#define WORK_Stwx st32(mem, BASE + RB, RD);
#define WORK_Add RD = RA + RB;
#define WORK_Subf RD = RB - RA;
#define WORK_Mullw RD = RA * RB;
#define WORK_Mulli RD = RA * op->imm;
#define WORK_Mr RA = RD;
#define WORK_Xor RA = RD ^ RB;
#define WORK_Rlwinm RA = std::rotl(RD, op->b) & op->imm;
#define WORK_AndMask RA = RD & op->imm;
#define WORK_Srwi RA = RD >> op->b;
#define WORK_Ori RA = RD | op->imm;
#define WORK_Lbzu { const u32 ea = RA + op->imm; RD = mem[ea]; RA = ea; }
#define WORK_Stwu { const u32 ea = RA + op->imm; st32(mem, ea, RD); RA = ea; }
#include "interp/predecoded_pair_handlers.inc"

L_B:
  target = op->imm;
  link = op->aux;
  goto transfer;
L_CallLocal:  // a call into the same run: a nested activation that needs no search for its run
  c->lr = PC + 4;
  run_loop(c, mem, PC + 4 * static_cast<s32>(op->imm), run);
  NEXT();
L_BcCr:  // CR condition only
  if (c->cr[op->a] != ((op->d & 8) != 0)) goto not_taken;
  target = op->imm;
  link = op->aux;
  goto transfer;
L_BcCtr:  // CTR condition only
  if ((--c->ctr == 0) != ((op->d & 2) != 0)) goto not_taken;
  target = op->imm;
  link = op->aux;
  goto transfer;
#define JUMP_LOCAL()                                                                           \
  do {                                                                                         \
    const s32 words = static_cast<s32>(op->imm);                                               \
    if (words <= 0 && c->reschedule_word().load(std::memory_order_relaxed) != 0) detail::reschedule(c, mem); \
    op += words;                                                                               \
    DISPATCH();                                                                                \
  } while (0)
L_JumpLocal:
  JUMP_LOCAL();
L_BcCrLocal:
  if (c->cr[op->a] != ((op->d & 8) != 0)) NEXT();
  JUMP_LOCAL();
L_BcCtrLocal:
  if ((--c->ctr == 0) != ((op->d & 2) != 0)) NEXT();
  JUMP_LOCAL();
L_BdnzLocal:  // taken while the decremented CTR is not zero
  if (--c->ctr == 0) NEXT();
  JUMP_LOCAL();
  // A compare and the branch after it: the CR field word gives the bit the branch tests; not
  // taken goes past both words, taken jumps from the branch's entry.
#define TAKEN_IF(cond) \
  do {                 \
    if (!(cond)) {     \
      op += 2;         \
      DISPATCH();      \
    }                  \
    ++op;              \
    JUMP_LOCAL();      \
  } while (0)
#define BRANCH_ON(word)                                               \
  do {                                                                \
    const u32 w = word;                                               \
    TAKEN_IF(((w >> (8 * (op->aux & 3))) & 1) == u32(op->aux >> 2)); \
  } while (0)
L_CmpiBc:
  BRANCH_ON(put_cr_field(c, op->d, static_cast<s32>(RA) < static_cast<s32>(op->imm),
                         static_cast<s32>(RA) > static_cast<s32>(op->imm)));
L_CmpliBc: BRANCH_ON(put_cr_field(c, op->d, RA < op->imm, RA > op->imm));
L_CmpBc:
  BRANCH_ON(put_cr_field(c, op->d, static_cast<s32>(RA) < static_cast<s32>(RB), static_cast<s32>(RA) > static_cast<s32>(RB)));
L_CmplBc: BRANCH_ON(put_cr_field(c, op->d, RA < RB, RA > RB));
L_AndiRcBc: {
  const u32 v = RD & op->imm;
  RA = v;
  BRANCH_ON(put_cr0(c, v));
}
  // The same with the tested bit known: the branch follows the comparison itself.
#define FUSED_FORM(form, field, x, y)                                               \
  L_##form##Lt : put_cr_field(c, field, (x) < (y), (x) > (y)); TAKEN_IF((x) < (y));  \
  L_##form##Ge : put_cr_field(c, field, (x) < (y), (x) > (y)); TAKEN_IF(!((x) < (y))); \
  L_##form##Gt : put_cr_field(c, field, (x) < (y), (x) > (y)); TAKEN_IF((x) > (y));  \
  L_##form##Le : put_cr_field(c, field, (x) < (y), (x) > (y)); TAKEN_IF(!((x) > (y))); \
  L_##form##Eq : put_cr_field(c, field, (x) < (y), (x) > (y)); TAKEN_IF((x) == (y)); \
  L_##form##Ne : put_cr_field(c, field, (x) < (y), (x) > (y)); TAKEN_IF((x) != (y));
  FUSED_FORM(CmpiIf, op->d, static_cast<s32>(RA), static_cast<s32>(op->imm))
  FUSED_FORM(CmpliIf, op->d, RA, op->imm)
  FUSED_FORM(CmpIf, op->d, static_cast<s32>(RA), static_cast<s32>(RB))
  FUSED_FORM(CmplIf, op->d, RA, RB)
  // andi. writes rA first, then compares the result with zero.
#define ANDI_RESULT (RA = RD & op->imm, static_cast<s32>(RA))
  L_AndiRcIfLt: { const s32 v = ANDI_RESULT; put_cr_field(c, 0, v < 0, v > 0); TAKEN_IF(v < 0); }
  L_AndiRcIfGe: { const s32 v = ANDI_RESULT; put_cr_field(c, 0, v < 0, v > 0); TAKEN_IF(!(v < 0)); }
  L_AndiRcIfGt: { const s32 v = ANDI_RESULT; put_cr_field(c, 0, v < 0, v > 0); TAKEN_IF(v > 0); }
  L_AndiRcIfLe: { const s32 v = ANDI_RESULT; put_cr_field(c, 0, v < 0, v > 0); TAKEN_IF(!(v > 0)); }
  L_AndiRcIfEq: { const s32 v = ANDI_RESULT; put_cr_field(c, 0, v < 0, v > 0); TAKEN_IF(v == 0); }
  L_AndiRcIfNe: { const s32 v = ANDI_RESULT; put_cr_field(c, 0, v < 0, v > 0); TAKEN_IF(v != 0); }
#undef ANDI_RESULT
#undef FUSED_FORM
#undef TAKEN_IF
#undef BRANCH_ON
#undef JUMP_LOCAL
L_Bc:
  if (!branch_condition(c, op->d, op->a)) goto not_taken;
  target = op->imm;
  link = op->aux;
  goto transfer;
L_Blr:
  return;  // a return ends the activation whatever LR holds
L_Bclr:
  target = c->lr;
  if (!branch_condition(c, op->d, op->a)) goto not_taken;
  if (!op->aux) return;
  link = true;
  goto transfer;
L_Bcctr:
  if (!cr_condition(c, op->d, op->a)) goto not_taken;
  target = c->ctr;
  link = op->aux;
  goto transfer;

not_taken:
  if (op->aux) c->lr = PC + 4;  // LK sets LR whether or not the branch is taken
  NEXT();

transfer:
  if (link) {
    // The callee returns here: the interpreter never returns through LR.
    c->lr = PC + 4;
    call_target(c, mem, target, PC);
    NEXT();
  }
  if (target - run_start < run_bytes && !(target & 3)) {
    if (target <= PC && c->reschedule_word().load(std::memory_order_relaxed) != 0) detail::reschedule(c, mem);
    op = run_ops + ((target - run_start) >> 2);
    DISPATCH();
  }
  {
    const u32 off = target - kCodeBase;
    if (map && off < kCodeSize && !(off & 3) && map[off >> 2]) {
      if (target <= PC && c->reschedule_word().load(std::memory_order_relaxed) != 0) detail::reschedule(c, mem);
      const Run* next = find_run(k, target);
      if (!next) {
        detail::run_plain(c, mem, target);
        return;
      }
      run = next;
      run_start = next->start;
      run_bytes = next->end - next->start;
      run_ops = ops + next->first;
      op = run_ops + ((target - run_start) >> 2);
      DISPATCH();
    }
  }
  call_target(c, mem, target, PC);  // a tail call out of interpreted code
  return;

#undef DISPATCH
#undef PC
#undef NEXT
#undef RD
#undef RA
#undef RB
#undef BASE
#undef DEF_A
#undef DEF_D
#undef FA
#undef FB
#undef FC
#undef WRITE_S
#undef WRITE_F
}

// The first write into a watched code page, inside the fault, before the write lands: every
// entry of the page's words turns stale, and so do the entries of the two words before the
// page, which may reach into it (a compare fused with the branch on this page, or a pair
// ending in such a compare). Touches nothing but the entries.
void stale_code_page(void* page) {
  Cache& k = cache();
  const u32 begin = mem::guest_address_of(page);
  const u32 end = begin + static_cast<u32>(platform::page_size());
  const u32 from = begin >= 8 ? begin - 8 : 0;
  auto it = std::upper_bound(k.runs.begin(), k.runs.end(), from, [](u32 v, const Run& r) { return v < r.start; });
  if (it != k.runs.begin()) --it;
  const void* const stale = k.handlers[kStale];
  for (; it != k.runs.end() && it->start < end; ++it) {
    const u32 lo = std::max(from, it->start), hi = std::min(end, it->end);
    for (u32 w = lo; w < hi; w += 4) __atomic_store_n(&k.ops[it->first + (w - it->start) / 4].handler, stale, __ATOMIC_RELAXED);
  }
}
}  // namespace

namespace detail {
void set_decodes_paired_singles(bool decode) { cache().decode_paired = decode; }

void rebuild_predecoded(const u8* code_map) {
  Cache& k = cache();
  // The pages open again before the old entries go, so no write finds a page without entries.
  platform::unwatch_all();
  k.ops.clear();
  k.runs.clear();
  if (!code_map) return;
  if (!k.handlers_known) run_loop(nullptr, nullptr, 0, nullptr);
  const u8* mem = mem::guest_base;
  const bool fixups = has_fixups();
  constexpr u32 kWords = kCodeSize / 4;
  std::vector<Kind> kinds;
  for (u32 w = 0; w < kWords;) {
    // The map is mostly empty: skip eight words at a time, and find a run's end with memchr.
    u64 eight;
    if (w + 8 <= kWords && (std::memcpy(&eight, code_map + w, 8), eight == 0)) {
      w += 8;
      continue;
    }
    if (!code_map[w]) {
      ++w;
      continue;
    }
    const void* zero = std::memchr(code_map + w, 0, kWords - w);
    const u32 e = zero ? static_cast<u32>(static_cast<const u8*>(zero) - code_map) : kWords;
    const Run run{kCodeBase + 4 * w, kCodeBase + 4 * e, static_cast<u32>(k.ops.size())};
    k.runs.push_back(run);
    kinds.clear();
    for (u32 pc = run.start; pc < run.end; pc += 4) {
      Kind kind;
      k.ops.push_back(decode(mem ? ld32(mem, pc) : 0, pc, fixups, run.start, run.end, kind));
      kinds.push_back(kind);
    }
    for (u32 i = 0; i + 1 < kinds.size(); ++i)
      fuse_compare_and_branch(k.ops[run.first + i], k.ops[run.first + i + 1], kinds[i], kinds[i + 1]);
    for (u32 i = 0; i + 1 < kinds.size(); ++i) pair_words(k.ops[run.first + i], kinds[i], kinds[i + 1]);
    Op end{};
    end.handler = k.handlers[kEnd];
    k.ops.push_back(end);
    w = e;
  }
  // Watched from now on: the first write into a page of decoded words turns its entries stale.
  if (!mem || k.runs.empty()) return;
  u8* region = mem::host_ptr(kCodeBase);
  if (!platform::watch_writes(region, kCodeSize, stale_code_page)) {
    log::fatal("interpreter: cannot watch the code region for writes");
  }
  for (const Run& r : k.runs) {
    if (!platform::protect_watched(region + (r.start - kCodeBase), r.end - r.start))
      log::fatal("interpreter: cannot protect the code at {:08X}", r.start);
  }
}
}  // namespace detail

void run(GuestContext* ctx, u8* mem_base, u32 pc) { run_loop(ctx, mem_base, pc, nullptr); }
}  // namespace ks::interp
