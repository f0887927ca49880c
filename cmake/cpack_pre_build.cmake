# Run by CPack after it installed a package's files into its staging tree and before it packs
# them: every entry readable by all, writable by its owner only and dated SOURCE_DATE_EPOCH,
# whatever the umask and the clock of whoever builds, as rpmbuild packs the tree as it finds it.
set(stage ${CPACK_TEMPORARY_DIRECTORY})
execute_process(COMMAND chmod -R u+rwX,go+rX,go-w ${stage} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND find ${stage} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  COMMAND_ERROR_IS_FATAL ANY)
