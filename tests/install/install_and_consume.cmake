# cmake -DBUILD_DIR=... -DSCRATCH=... -DCONSUMER_DIR=... -DCXX=... -DFLAGS=... -DGENERATOR=... -P this
# Fails (FATAL_ERROR) on the first step that does not do what an outside user would expect.

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
    WORKING_DIRECTORY ${SCRATCH})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

set(expected "121932631124828532112482853211126352690
quotient ok
-42
3.141592653589793238462643383279
2.718281828459045235360287471352
")

file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(installed bin/digits include/digits/natural/big_natural.h include/digits/constants/pi.h
        lib/cmake/digits/digitsConfig.cmake lib/cmake/digits/digitsConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${installed})
    message(FATAL_ERROR "not installed: ${installed}")
  endif()
endforeach()
file(GLOB archive ${prefix}/lib*/libdigits_core.a)
file(GLOB pc ${prefix}/lib*/pkgconfig/digits.pc)
if(NOT archive OR NOT pc)
  message(FATAL_ERROR "library or pkg-config file not installed")
endif()

# The installed program computes as the built one does.
run("installed digits" ${prefix}/bin/digits 1 30)
file(READ ${SCRATCH}/pi.txt digits)
if(NOT digits STREQUAL "3.141592653589793238462643383279")
  message(FATAL_ERROR "installed digits wrote \"${digits}\"")
endif()

# find_package(digits) from the prefix alone.
run("configure consumer" ${CMAKE_COMMAND} -G ${GENERATOR} -S ${CONSUMER_DIR} -B ${SCRATCH}/consumer
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
run("build consumer" ${CMAKE_COMMAND} --build ${SCRATCH}/consumer)
run("run consumer" ${SCRATCH}/consumer/consumer)
if(NOT run_output STREQUAL expected)
  message(FATAL_ERROR "consumer (find_package) printed:\n${run_output}")
endif()

# pkg-config, where it is installed.
find_program(PKG_CONFIG NAMES pkg-config pkgconf)
if(PKG_CONFIG)
  get_filename_component(pc_dir ${pc} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run("pkg-config" ${PKG_CONFIG} --cflags --libs digits)
  string(STRIP "${run_output}" pc_flags)
  separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
  separate_arguments(extra UNIX_COMMAND "${FLAGS}")
  run("build consumer with pkg-config" ${CXX} -std=c++20 -O2 ${extra} ${CONSUMER_DIR}/consumer.cpp ${pc_flags}
    -o ${SCRATCH}/consumer-pc)
  run("run consumer built with pkg-config" ${SCRATCH}/consumer-pc)
  if(NOT run_output STREQUAL expected)
    message(FATAL_ERROR "consumer (pkg-config) printed:\n${run_output}")
  endif()
else()
  message(STATUS "pkg-config not found: its consumer skipped")
endif()
