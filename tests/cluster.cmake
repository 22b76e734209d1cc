# Front-ends on one table on GlusterFS: scripts/cluster makes a volume
# replicated over three brick servers in network namespaces of their own and
# mounts it once for each of two front-ends, each front-end is scripts/serve
# --cgi-dir on its mount, and visitors, readers, the operator's tool, a
# killed client and lost, cut off and healed bricks meet on the one table.
# Needs root (skipped, 77, otherwise); installs glusterfs-server and
# glusterfs-client when missing. It tests the Release programs an operator
# runs and takes a minute or two, so the sanitizer and fuzz builds leave it
# out.
if(NOT MARROWBY_SANITIZE AND NOT MARROWBY_FUZZ)
  add_test(NAME cluster
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/cluster/cluster_test.py
            --checkout ${CMAKE_SOURCE_DIR} --programs $<TARGET_FILE_DIR:marrowby>
            --dynamic $<TARGET_FILE:marrowby_dynamic>)
  set_tests_properties(cluster PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 380)
endif()

# scripts/cluster as root takes no directory another account made or can
# change, and never runs what cluster.env holds. Starts no volume.
add_test(NAME cluster_dir
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cluster/cluster_dir_test.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(cluster_dir PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
