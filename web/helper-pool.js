// Included in the threaded modules: the Workers of the search's helpers, made when the module
// loads, one for each logical processor but the one that runs the turn (at most the search's 64
// threads). The count the platform layer reports as the processors is the same one.
function lumoHelperPool() {
  const cores = typeof navigator === "object" && navigator.hardwareConcurrency ?
    navigator.hardwareConcurrency : require("os").cpus().length;
  return Math.max(0, Math.min(cores, 64) - 1);
}
