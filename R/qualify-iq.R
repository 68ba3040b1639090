# Installation qualification: that this installation is the package as
# built and installed, on an R and with dependencies it accepts.

iq_cases <- function(package_dir = system.file(package = "quenfold")) {
  description <- utils::packageDescription("quenfold", lib.loc = dirname(package_dir))
  rbind(iq_r_version(description), iq_dependencies(description),
        iq_built(description), iq_checksums(package_dir))
}

# The facts the report states: versions, platform, compiler, dependencies.
installation_facts <- function(package_dir = system.file(package = "quenfold")) {
  description <- utils::packageDescription("quenfold", lib.loc = dirname(package_dir))
  dependencies <- required_packages(description)
  dependencies <- dependencies[dependencies$package != "R", ]
  versions <- vapply(dependencies$package, installed_version, "")
  data.frame(
    fact = c("quenfold version", "installed in", "built", "R version",
             "platform", "operating system", "C++ compiler",
             paste("package", dependencies$package)),
    value = c(description$Version, package_dir, description$Built,
              paste(R.version$major, R.version$minor, sep = "."),
              R.version$platform, utils::sessionInfo()$running,
              cxx_compiler(), versions),
    stringsAsFactors = FALSE)
}

# The compiler this R builds the package's C++17 with, and its version line.
cxx_compiler <- function() {
  r <- file.path(R.home("bin"), "R")
  cxx <- tryCatch(system2(r, c("CMD", "config", "CXX17"), stdout = TRUE,
                          stderr = FALSE), error = function(e) character())
  if (length(cxx) == 0 || !nzchar(cxx[[1]])) return("not found")
  version <- tryCatch(system2(strsplit(cxx[[1]], " ")[[1]][[1]], "--version",
                              stdout = TRUE, stderr = FALSE),
                      error = function(e) character(), warning = function(w) character())
  paste(c(cxx[[1]], utils::head(version, 1)), collapse = ": ")
}

installed_version <- function(package) {
  if (package == "R") return(paste(R.version$major, R.version$minor, sep = "."))
  tryCatch(as.character(utils::packageVersion(package)),
           error = function(e) "not installed")
}

# The Depends and Imports of a DESCRIPTION: package, operator and version
# ("" where none is required).
required_packages <- function(description) {
  fields <- unlist(strsplit(c(description$Depends, description$Imports), ","))
  fields <- trimws(gsub("\\s+", " ", fields[nzchar(trimws(fields))]))
  parts <- regmatches(fields, regexec(
    "^([A-Za-z0-9.]+) ?(\\((>=|>|==|<=|<) ?([0-9.-]+)\\))?$", fields))
  data.frame(package = vapply(parts, `[`, "", 2),
             operator = vapply(parts, `[`, "", 4),
             version = vapply(parts, `[`, "", 5), stringsAsFactors = FALSE)
}

version_meets <- function(installed, operator, version) {
  if (installed == "not installed") return(FALSE)
  if (!nzchar(operator)) return(TRUE)
  do.call(operator, list(package_version(installed), package_version(version)))
}

requirement_cases <- function(required, source) {
  installed <- vapply(required$package, installed_version, "")
  wanted <- ifelse(nzchar(required$operator),
                   paste(required$operator, required$version), "installed")
  pass <- mapply(version_meets, installed, required$operator, required$version)
  qualification_cases(paste0("IQ/requires/", required$package), "IQ", source,
                      "DESCRIPTION: Depends and Imports", wanted, installed,
                      NA, pass)
}

iq_r_version <- function(description) {
  required <- required_packages(description)
  requirement_cases(required[required$package == "R", ], "R")
}

iq_dependencies <- function(description) {
  required <- required_packages(description)
  requirement_cases(required[required$package != "R", ], "installed packages")
}

# R refuses packages built by another major version; a different minor
# version or platform means the compiled code is not the one qualified.
iq_built <- function(description) {
  built <- trimws(strsplit(description$Built, ";")[[1]])
  built_r <- sub("^R ", "", built[[1]])
  running <- paste(R.version$major, R.version$minor, sep = ".")
  minor <- function(v) sub("^([0-9]+\\.[0-9]+).*$", "\\1", v)
  platform <- if (length(built) >= 2) built[[2]] else ""
  qualification_cases(
    c("IQ/built/R", "IQ/built/platform"), "IQ", "the installed DESCRIPTION",
    "R: Built field of an installed package",
    c(paste("R", minor(built_r)), platform),
    c(paste("R", minor(running)), R.version$platform), NA,
    c(minor(built_r) == minor(running), platform == R.version$platform))
}

# The installed files against the MD5 file written when the package was
# installed (tools::checkMD5sums() reads the same file). Without that file
# nothing can be checked, and the case says so rather than passing.
iq_checksums <- function(package_dir) {
  md5 <- file.path(package_dir, "MD5")
  id <- "IQ/checksums"
  rule <- "R: MD5 file of an installed package"
  if (!file.exists(md5)) {
    return(qualification_cases(
      id, "IQ", md5, rule, "checksums recorded at installation",
      paste("no MD5 file: the installed files cannot be checked. R records",
            "checksums only in Windows binary packages; elsewhere record them",
            "right after installing, with tools:::.installMD5sums() on the",
            "installed folder"),
      NA, FALSE))
  }
  recorded <- read_md5(md5)
  # A record that lists nothing, or not the package's own description,
  # checks nothing.
  if (nrow(recorded) == 0 || !"DESCRIPTION" %in% recorded$file) {
    return(qualification_cases(
      id, "IQ", md5, rule, "checksums recorded at installation",
      "the MD5 file lists no checksums of the installed package", NA, FALSE))
  }
  now <- unname(tools::md5sum(file.path(package_dir, recorded$file)))
  changed <- recorded$file[is.na(now) | now != recorded$md5]
  qualification_cases(
    id, "IQ", md5, rule,
    sprintf("%d files as recorded", nrow(recorded)),
    if (length(changed) == 0) sprintf("%d files as recorded", nrow(recorded)) else
      paste("changed or missing:", paste(changed, collapse = ", ")),
    NA, length(changed) == 0)
}

read_md5 <- function(path) {
  lines <- readLines(path, warn = FALSE)
  lines <- lines[grepl("^[0-9a-f]{32} \\*.+", lines)]
  data.frame(md5 = substr(lines, 1, 32), file = substr(lines, 35, nchar(lines)),
             stringsAsFactors = FALSE)
}
