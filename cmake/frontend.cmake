# The web front end (frontend/), built into the program:
#   1. `npm ci` from the committed lockfile (scripts/frontend-install.sh: one
#      frontend/node_modules shared by every build folder, guarded by a lock
#      and a stamp keyed on the lockfile's hash);
#   2. `vite build` into <build>/frontend/dist, again whenever a file under
#      frontend/ (sources, pages, configuration, lockfile) changes;
#   3. tools/embed_assets turns dist/ into <build>/frontend/embedded_assets.cpp
#      (Brotli bytes, paths, types, script hashes), compiled into the shell.
# Targets: frontend_packages (1), frontend_assets (1-3).

set(TW_NODE_MIN_VERSION 20.19)
find_program(TW_NODE node)
find_program(TW_NPM npm)
find_program(TW_NPX npx)
if(NOT TW_NODE OR NOT TW_NPM OR NOT TW_NPX)
  message(FATAL_ERROR "The front end needs Node.js ${TW_NODE_MIN_VERSION} or newer with npm: "
                      "run scripts/install-deps.sh (it says what to install)")
endif()
execute_process(COMMAND ${TW_NODE} --version OUTPUT_VARIABLE tw_node_version OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^v" "" tw_node_version "${tw_node_version}")
if(tw_node_version VERSION_LESS TW_NODE_MIN_VERSION)
  message(FATAL_ERROR "Node.js ${tw_node_version} is too old for the front end (Vite and Vitest need "
                      "${TW_NODE_MIN_VERSION} or newer): run scripts/install-deps.sh (it says what to install)")
endif()

set(TW_FRONTEND_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(TW_FRONTEND_BUILD_DIR ${CMAKE_BINARY_DIR}/frontend)
set(TW_FRONTEND_DIST ${TW_FRONTEND_BUILD_DIR}/dist)
set(TW_FRONTEND_EMBEDDED ${TW_FRONTEND_BUILD_DIR}/embedded_assets.cpp)

add_custom_command(
  OUTPUT ${TW_FRONTEND_BUILD_DIR}/packages.stamp
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/frontend-install.sh ${TW_FRONTEND_DIR}
          ${TW_FRONTEND_BUILD_DIR}/packages.stamp
  DEPENDS ${TW_FRONTEND_DIR}/package-lock.json ${TW_FRONTEND_DIR}/package.json
  COMMENT "Installing the front end's packages (npm ci)"
  USES_TERMINAL)
add_custom_target(frontend_packages DEPENDS ${TW_FRONTEND_BUILD_DIR}/packages.stamp)

# What the bundles are made of: the pages, the sources and the configuration.
# Tests and the packages are not.
file(GLOB_RECURSE tw_frontend_sources CONFIGURE_DEPENDS
  ${TW_FRONTEND_DIR}/src/* ${TW_FRONTEND_DIR}/public/*)
file(GLOB tw_frontend_top CONFIGURE_DEPENDS
  ${TW_FRONTEND_DIR}/*.html ${TW_FRONTEND_DIR}/*.json ${TW_FRONTEND_DIR}/vite.config.*)

# Under a shared hold of the install lock: another build folder's `npm ci`
# (which replaces node_modules) waits until this build is done, and the other
# way round.
add_custom_command(
  OUTPUT ${TW_FRONTEND_BUILD_DIR}/dist.stamp
  COMMAND flock --shared ${TW_FRONTEND_DIR}/.node_modules.lock
          ${TW_NPX} --no-install vite build --outDir ${TW_FRONTEND_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${TW_FRONTEND_BUILD_DIR}/dist.stamp
  DEPENDS ${TW_FRONTEND_BUILD_DIR}/packages.stamp ${tw_frontend_sources} ${tw_frontend_top}
  WORKING_DIRECTORY ${TW_FRONTEND_DIR}
  COMMENT "Building the front end (vite build)")

add_custom_command(
  OUTPUT ${TW_FRONTEND_EMBEDDED}
  COMMAND embed_assets ${TW_FRONTEND_DIST} ${TW_FRONTEND_EMBEDDED}
  DEPENDS ${TW_FRONTEND_BUILD_DIR}/dist.stamp embed_assets
  COMMENT "Embedding the front end")
add_custom_target(frontend_assets DEPENDS ${TW_FRONTEND_EMBEDDED})
