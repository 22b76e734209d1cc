# Two front-ends on one table on GlusterFS: scripts/cluster makes a volume in
# network namespaces of its own and mounts it once for each front-end, each
# front-end is scripts/serve --cgi-dir on its mount, and visitors, readers,
# the operator's tool and a killed client meet on the one table. Needs root
# (skipped, 77, otherwise); installs glusterfs-server and glusterfs-client
# when missing.
add_test(NAME cluster
  COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/cluster/cluster_test.py
          --checkout ${CMAKE_SOURCE_DIR} --programs $<TARGET_FILE_DIR:marrowby>
          --dynamic $<TARGET_FILE:marrowby_dynamic>)
set_tests_properties(cluster PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
