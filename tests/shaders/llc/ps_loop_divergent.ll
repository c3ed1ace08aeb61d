; The alternating loop with a trip count that differs between neighbouring pixels (column + row);
; the even rounds halve and add 0.25, the odd ones add 0.125.
define amdgpu_ps void @main(<4 x float> inreg %pos, <4 x float> inreg %in) {
entry:
  %x = extractelement <4 x float> %pos, i32 0
  %y = extractelement <4 x float> %pos, i32 1
  %ix = fptosi float %x to i32
  %iy = fptosi float %y to i32
  br label %loop
loop:
  %i = phi i32 [ 0, %entry ], [ %i1, %latch ]
  %s = phi float [ 0.0, %entry ], [ %s2, %latch ]
  %odd = and i32 %i, 1
  %isodd = icmp eq i32 %odd, 1
  br i1 %isodd, label %a, label %b
a:
  %sa = fadd float %s, 0.125
  br label %latch
b:
  %sb = fmul float %s, 0.5
  %sb2 = fadd float %sb, 0.25
  br label %latch
latch:
  %s2 = phi float [ %sa, %a ], [ %sb2, %b ]
  %i1 = add i32 %i, 1
  %lim = add i32 %ix, %iy
  %more = icmp sle i32 %i1, %lim
  br i1 %more, label %loop, label %done
done:
  %o0 = insertelement <4 x float> <float 0.0, float 0.0, float 0.0, float 1.0>, float %s2, i32 0
  call void @llvm.r600.store.swizzle(<4 x float> %o0, i32 0, i32 0)
  ret void
}
declare void @llvm.r600.store.swizzle(<4 x float>, i32, i32)
