// The Word writer is built here.
