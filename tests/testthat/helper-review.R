# Shared by the tests of the review: a Theoph result, its sample times, one
# decision, and the result of running code in a session of its own.

trial_fit <- function(...) {
  nca(datasets::Theoph, time = "Time", conc = "conc", by = "Subject",
      dose = "Dose", ...)
}
trial_times <- function(subject) {
  datasets::Theoph$Time[datasets::Theoph$Subject == subject]
}
one_decision <- function(subject, action, time = NA, start = NA, end = NA,
                         reason = "checked") {
  data.frame(Subject = subject, action = action, time = time, start = start,
             end = end, reason = reason, stringsAsFactors = FALSE)
}
# The result of running `code` in a session of its own.
run_code <- function(code) {
  session <- new.env(parent = globalenv())
  suppressMessages(eval(parse(text = code), session))
  session$fit
}
