// The interactive run: banner, dialogue, analysis passes, summary.
#pragma once

// The whole run; returns the process exit status of a complete run (0).
int marvek_main();
