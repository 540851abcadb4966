// The tool's commands; each takes the words after its name and returns the
// process exit code.
#pragma once

int RunKeygen(int argc, char **argv);
int RunPack(int argc, char **argv);
int RunInit(int argc, char **argv);
int RunVerify(int argc, char **argv);
int RunList(int argc, char **argv);
int RunInspect(int argc, char **argv);
int RunExtract(int argc, char **argv);
int RunSign(int argc, char **argv);
int RunMsi(int argc, char **argv);
int RunKeytable(int argc, char **argv);
int RunVersioninfo(int argc, char **argv);

// The whole tool: argv[1] names the command. UTF-8 arguments.
int ToolMain(int argc, char **argv);
