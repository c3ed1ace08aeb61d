# Builds kestrel_game.dll from a main module with the Windows toolchain's command lines (the
# runtime's windows_build() in runtime/shell/module_build.cpp): translate, compile, link.
# cmake -DPYTHON= -DCLANG= -DLINKER= -DTRANSLATOR= -DINCLUDE= -DRPX= -DWORK= -DOUT= -P this
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/src ${WORK}/obj)
execute_process(COMMAND ${PYTHON} -I ${TRANSLATOR} ${RPX} --out ${WORK}/src RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "translating ${RPX} failed")
endif()
file(GLOB sources ${WORK}/src/*.cpp)
set(objects)
foreach(src ${sources})
  get_filename_component(stem ${src} NAME_WE)
  execute_process(COMMAND ${CLANG} --target=x86_64-pc-windows-msvc -std=c++20 -O2 -ffreestanding -nostdinc
                          -fno-exceptions -fno-rtti -mno-stack-arg-probe -mfma -ffp-contract=off
                          -fno-strict-aliasing -DKS_FREESTANDING=1 -w -I${INCLUDE} -c ${src} -o ${WORK}/obj/${stem}.obj
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "compiling ${src} failed")
  endif()
  list(APPEND objects ${WORK}/obj/${stem}.obj)
endforeach()
execute_process(COMMAND ${LINKER} /dll /noentry /nodefaultlib /export:ks_game_module /out:${OUT} ${objects}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "linking ${OUT} failed")
endif()
