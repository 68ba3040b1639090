# Installs quenfold from the clone, keeping the objects in src/ so that make
# recompiles only the sources that changed. R's make rules know nothing of
# compiler flags or headers, so src/ is cleaned first (--preclean) whenever the
# set-up the objects were built with is not the one in effect now: the
# makevars (user, site, src/Makevars), R's Makeconf, the R and Rcpp versions,
# PKG_* flags from the environment, and the headers in src/. The set-up and
# the checksum of every object built are recorded in src/.build-setup (not
# tracked, not built into the package); an object it does not list, such as
# one left by an R CMD INSTALL run by hand, also cleans src/ first.
#
# Usage: Rscript tools/install.R [R CMD INSTALL option ...]

# Everything below is relative to the clone's root, wherever this runs from.
script <- sub("^--file=", "", grep("^--file=", commandArgs(), value = TRUE))
if (length(script) == 1) setwd(file.path(dirname(script), ".."))
stamp <- file.path("src", ".build-setup")

md5 <- function(files) {
  if (length(files) == 0) return("none")
  unname(tools::md5sum(files))
}

md5_text <- function(x) {
  vapply(x, function(value) {
    if (!nzchar(value)) return("none")
    file <- tempfile()
    on.exit(unlink(file))
    writeLines(value, file)
    md5(file)
  }, "")
}

# One line per part of the set-up: "setup name value". Headers count because
# make would not recompile the sources that include a changed one.
setup <- function() {
  headers <- sort(list.files("src", pattern = "\\.(h|hpp)$", full.names = TRUE))
  flags <- c("PKG_CPPFLAGS", "PKG_CFLAGS", "PKG_CXXFLAGS", "PKG_LIBS")
  rcpp <- find.package("Rcpp", quiet = TRUE)
  c(sprintf("setup R %s", gsub(" ", "_", R.version.string)),
    sprintf("setup Makeconf %s",
            md5(Filter(file.exists, file.path(R.home("etc"), "Makeconf")))),
    sprintf("setup makevars-user %s",
            paste(md5(tools::makevars_user()), collapse = ",")),
    sprintf("setup makevars-site %s",
            paste(md5(tools::makevars_site()), collapse = ",")),
    sprintf("setup src/Makevars %s", md5(Filter(file.exists, "src/Makevars"))),
    sprintf("setup Rcpp %s", if (length(rcpp) == 0) "none" else
      paste(utils::packageDescription("Rcpp", lib.loc = dirname(rcpp))$Version,
            rcpp)),
    sprintf("setup env-%s %s", flags, md5_text(Sys.getenv(flags))),
    sprintf("setup header %s %s", headers, md5(headers)))
}

objects <- function() {
  files <- sort(list.files("src", pattern = "\\.(o|so)$", full.names = TRUE))
  if (length(files) == 0) return(character(0))
  sprintf("object %s %s", files, md5(files))
}

# Why src/ must be cleaned first, or NULL when its objects can be kept.
reason_to_clean <- function(now) {
  built <- objects()
  if (length(built) == 0) return(NULL)
  if (!file.exists(stamp)) return("no record of the set-up src/ was built with")
  recorded <- readLines(stamp)
  changed <- union(setdiff(now, recorded),
                   setdiff(grep("^setup ", recorded, value = TRUE), now))
  if (length(changed) > 0) {
    parts <- unique(sub("^setup (header )?(\\S+).*", "\\2", changed))
    return(paste("the set-up changed:", paste(parts, collapse = ", ")))
  }
  unknown <- setdiff(built, recorded)
  if (length(unknown) > 0) {
    unknown <- sub("^object (\\S+) .*", "\\1", unknown)
    return(paste("not built by this script:", paste(unknown, collapse = ", ")))
  }
  NULL
}

# The installed files' checksums, which qualify() checks (IQ): R records
# them itself only in Windows binary packages.
record_checksums <- function(options) {
  given <- sub("^--library=", "", grep("^--library=", options, value = TRUE))
  at <- match("-l", options)
  lib <- c(given, if (!is.na(at)) options[at + 1L], .libPaths()[1])[[1]]
  tools:::.installMD5sums(file.path(lib, "quenfold"))
}

now <- setup()
reason <- reason_to_clean(now)
if (!is.null(reason)) {
  message("install: cleaning src/ first (", reason, ")")
  # Removed first, so that an interrupted build is never taken as recorded.
  unlink(stamp)
}
options <- c(commandArgs(trailingOnly = TRUE), "--no-multiarch")
status <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "INSTALL", if (!is.null(reason)) "--preclean",
                    options, "."))
if (status == 0) {
  writeLines(c(now, objects()), stamp)
  record_checksums(options)
}
quit(status = status)
