# Two words in one entry of the decoded loop: a word of the first list followed by a word of
# the second, by a branch within the run, or by one of the commonest compares fused with its
# branch. These are the words ordinary compiled code runs most. Each word of the first two
# lists needs its work, WORK_<name>, in predecoded.cpp; a branch is reached by its own label.
set(KS_PAIR_FIRST Li Addi Lwz Stw Lbz Stb Lwzx Stwx Add Subf Mullw Mulli Mr Xor Rlwinm AndMask
    Srwi Ori Lbzu Stwu)
set(KS_PAIR_SECOND ${KS_PAIR_FIRST})
set(KS_PAIR_BRANCH JumpLocal BdnzLocal BcCrLocal CmpiIfEq CmpiIfNe CmpliIfEq CmpliIfNe CmplIfLt
    CmplIfGe CmplIfGt CmplIfLe)
