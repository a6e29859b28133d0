# What the tests and the benchmarks share: synthetic chessboard views rendered through a known
# camera (the ground truth of the tests), the cameras themselves, the videos of the video tests,
# temporary folders, files written and read back and a bound socket, a gate that holds a thread,
# a count of an engine's finished reports, a guard against code that opens a FIFO, and the
# engines' probes (Probes.h).
add_library(focalith_testsupport STATIC
    ${CMAKE_CURRENT_LIST_DIR}/BoundSocket.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CameraFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FifoGuard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Files.cpp
    ${CMAKE_CURRENT_LIST_DIR}/FinishedReports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SyntheticBoard.cpp
    ${CMAKE_CURRENT_LIST_DIR}/TempFolder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ThreadGate.cpp
    ${CMAKE_CURRENT_LIST_DIR}/VideoFixtures.cpp
)
target_include_directories(focalith_testsupport PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(focalith_testsupport PUBLIC focalith_engine)
