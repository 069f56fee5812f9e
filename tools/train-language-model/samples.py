"""Generated samples for the labels that no package on the machine carries enough of.

Each language has a handful of short blocks written for this project; a sample joins one to
four of them with fresh names and numbers, so the classifier sees each language's syntax
rather than one fixed text.
"""

import random

WORDS = "user order item count total name value index buffer result config path line size price account report event queue node token cache score width height status message record".split()
TEXTS = ["hello world", "not found", "done", "starting up", "invalid input", "saved", "retrying", "connection lost"]

BLOCKS = {
    "asm": [
        "section .text\nglobal {f}\n{f}:\n    push rbp\n    mov rbp, rsp\n    mov eax, {n}\n    add eax, edi\n    pop rbp\n    ret",
        "section .data\n{v} db \"{t}\", 10, 0\n{v}_len equ $ - {v}\n\nsection .text\n    mov rax, 1\n    mov rdi, 1\n    mov rsi, {v}\n    mov rdx, {v}_len\n    syscall",
        ".loop_{v}:\n    cmp rcx, {n}\n    jge .done_{v}\n    mov al, [rsi + rcx]\n    inc rcx\n    jmp .loop_{v}\n.done_{v}:\n    xor eax, eax\n    ret",
        "    .globl {f}\n    .type {f}, @function\n{f}:\n    movl %edi, %eax\n    imull $%{n}, %eax\n    addl %esi, %eax\n    ret",
        "_start:\n    mov eax, 60\n    xor edi, edi\n    syscall\n; {t}\n    lea rdi, [rel {v}]\n    call {f}",
    ],
    "bat": [
        "@echo off\nsetlocal enabledelayedexpansion\nset {V}=%~dp0\nif not exist \"%{V}%\\{v}\" mkdir \"%{V}%\\{v}\"\necho {t}",
        "for %%f in (*.txt) do (\n    echo Processing %%f\n    copy \"%%f\" \"{v}\\%%~nf.bak\" >nul\n)",
        "if \"%1\"==\"\" (\n    echo Usage: %~nx0 [{v}]\n    exit /b 1\n)\ncall :{f} %1\ngoto :eof\n\n:{f}\necho %~1\nexit /b 0",
        "set /a {V}=%{V}%+{n}\nif %errorlevel% neq 0 goto error\nrem {t}\npushd \"%ProgramFiles%\\{F}\"\nstart \"\" {v}.exe\npopd",
    ],
    "cs": [
        "using System;\nusing System.Collections.Generic;\n\nnamespace {F}.Services\n{{\n    public class {F}Service\n    {{\n        private readonly List<string> _{v}s = new();\n\n        public int Count => _{v}s.Count;\n    }}\n}}",
        "public async Task<{F}> Get{F}Async(int id, CancellationToken token)\n{{\n    var {v} = await _context.{F}s.FirstOrDefaultAsync(x => x.Id == id, token);\n    if ({v} == null) throw new KeyNotFoundException(\"{t}\");\n    return {v};\n}}",
        "public record {F}(string Name, int {F2});\n\nvar items = {v}s.Where(x => x.{F2} > {n}).Select(x => x.Name).ToList();\nConsole.WriteLine($\"{{items.Count}} {t}\");",
        "[HttpGet(\"{{id}}\")]\npublic IActionResult Get(int id)\n{{\n    foreach (var {v} in _repository.GetAll())\n    {{\n        if ({v}.Id == id) return Ok({v});\n    }}\n    return NotFound();\n}}",
        "public interface I{F}Repository\n{{\n    IEnumerable<{F}> GetAll();\n    {F}? Find(Guid id);\n    void Add({F} {v});\n}}",
    ],
    "cbl": [
        "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. {V}.\n       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n       01 WS-{V}      PIC 9(5) VALUE {n}.\n       01 WS-NAME     PIC X(20).\n       PROCEDURE DIVISION.\n           DISPLAY \"{T}\".\n           STOP RUN.",
        "           PERFORM VARYING WS-I FROM 1 BY 1 UNTIL WS-I > {n}\n               ADD WS-I TO WS-{V}\n           END-PERFORM\n           MOVE WS-{V} TO OUT-{V}\n           DISPLAY \"TOTAL: \" OUT-{V}.",
        "       FILE-CONTROL.\n           SELECT {V}-FILE ASSIGN TO \"{v}.DAT\"\n               ORGANIZATION IS LINE SEQUENTIAL.\n       FD {V}-FILE.\n       01 {V}-REC.\n          05 {V}-ID     PIC 9(6).\n          05 {V}-DESC   PIC X(30).",
        "           IF WS-{V} GREATER THAN {n}\n               MOVE \"Y\" TO WS-FLAG\n           ELSE\n               COMPUTE WS-{V} = WS-{V} * 2\n           END-IF.",
    ],
    "coffee": [
        "class {F}\n  constructor: (@{v}, @{v2} = {n}) ->\n\n  {f}: ->\n    \"#{{@{v}}} has #{{@{v2}}}\"",
        "{f} = ({v}) ->\n  return null unless {v}?\n  ({v2} for {v2} in {v} when {v2} > {n})",
        "$ ->\n  $('.{v}').on 'click', (e) ->\n    e.preventDefault()\n    $(this).toggleClass 'active'\n    console.log '{t}'",
        "{v}s = [1..{n}]\nsquares = ({v} * {v} for {v} in {v}s)\nif squares.length > 3 then alert \"#{{squares.length}}\" else console.log '{t}'",
        "module.exports =\n  {f}: (done) ->\n    fs.readFile '{v}.txt', 'utf8', (err, data) ->\n      throw err if err\n      done data.split '\\n'",
    ],
    "dart": [
        "class {F} {{\n  final String {v};\n  final int {v2};\n\n  const {F}({{required this.{v}, this.{v2} = {n}}});\n\n  @override\n  String toString() => '{F}(${v}, ${v2})';\n}}",
        "Future<List<{F}>> {f}() async {{\n  final response = await http.get(Uri.parse('https://example.com/{v}'));\n  final List<dynamic> data = jsonDecode(response.body);\n  return data.map((e) => {F}.fromJson(e)).toList();\n}}",
        "void main() {{\n  var {v}s = <int>[1, 2, {n}];\n  for (final {v} in {v}s) {{\n    print('{t}: ${v}');\n  }}\n}}",
        "class {F}Widget extends StatelessWidget {{\n  const {F}Widget({{super.key}});\n\n  @override\n  Widget build(BuildContext context) {{\n    return Text('{t}', style: Theme.of(context).textTheme.bodyLarge);\n  }}\n}}",
    ],
    "dm": [
        "/obj/item/{v}\n\tname = \"{v}\"\n\tdesc = \"{t}\"\n\ticon = 'icons/obj/{v}.dmi'\n\ticon_state = \"{v}\"\n\tvar/{v2} = {n}",
        "/mob/living/proc/{f}(mob/user)\n\tif(!istype(user))\n\t\treturn FALSE\n\tto_chat(user, \"<span class='notice'>{t}</span>\")\n\treturn TRUE",
        "/datum/{v}\n\tvar/list/{v2}s = list()\n\n/datum/{v}/New()\n\t..()\n\tfor(var/i in 1 to {n})\n\t\t{v2}s += i",
        "/turf/simulated/floor/{v}/attackby(obj/item/W, mob/user)\n\tif(istype(W, /obj/item/{v2}))\n\t\tspawn({n})\n\t\t\tqdel(W)\n\t..()",
    ],
    "dockerfile": [
        "FROM python:3.{d}-slim\nWORKDIR /app\nCOPY requirements.txt .\nRUN pip install --no-cache-dir -r requirements.txt\nCOPY . .\nEXPOSE {port}\nCMD [\"python\", \"{v}.py\"]",
        "FROM node:{d}{d}-alpine AS build\nWORKDIR /src\nCOPY package*.json ./\nRUN npm ci\nCOPY . .\nRUN npm run build\n\nFROM nginx:alpine\nCOPY --from=build /src/dist /usr/share/nginx/html",
        "FROM debian:bookworm\nRUN apt-get update && apt-get install -y --no-install-recommends \\\n    curl ca-certificates {v} \\\n && rm -rf /var/lib/apt/lists/*\nENV {V}_HOME=/opt/{v}\nUSER {v}\nENTRYPOINT [\"/opt/{v}/bin/start\"]",
        "ARG VERSION=1.{d}\nLABEL maintainer=\"{v}@example.com\"\nADD https://example.com/{v}-${{VERSION}}.tar.gz /tmp/\nVOLUME [\"/data\"]\nHEALTHCHECK CMD curl -f http://localhost:{port}/ || exit 1",
    ],
    "ex": [
        "defmodule {F}.{F2} do\n  use GenServer\n\n  def start_link(opts) do\n    GenServer.start_link(__MODULE__, opts, name: __MODULE__)\n  end\n\n  def init(state), do: {{:ok, state}}\nend",
        "def {f}(%{{{v}: {v}}} = params) do\n  {v}\n  |> Enum.filter(&(&1 > {n}))\n  |> Enum.map(fn x -> x * 2 end)\n  |> Enum.sum()\nend",
        "case {F}.fetch({v}) do\n  {{:ok, result}} -> IO.puts(\"{t}: #{{result}}\")\n  {{:error, reason}} -> Logger.error(inspect(reason))\nend",
        "defp {f}([]), do: 0\ndefp {f}([head | tail]), do: head + {f}(tail)\n\n@doc \"\"\"\n{T}\n\"\"\"\ndef handle_call(:{v}, _from, state), do: {{:reply, state.{v}, state}}",
    ],
    "groovy": [
        "pipeline {{\n    agent any\n    stages {{\n        stage('Build') {{\n            steps {{\n                sh './gradlew build'\n                echo \"{t}\"\n            }}\n        }}\n    }}\n}}",
        "def {f}(List<Integer> {v}s) {{\n    {v}s.findAll {{ it > {n} }}.collect {{ it * 2 }}\n}}\n\nprintln \"Result: ${{{f}([1, 2, 3])}}\"",
        "class {F} {{\n    String {v}\n    int {v2} = {n}\n\n    String toString() {{ \"${{{v}}}\" }}\n}}\n\ndef item = new {F}({v}: '{t}')",
        "dependencies {{\n    implementation 'org.example:{v}:1.{d}.0'\n    testImplementation 'junit:junit:4.13'\n}}\n\ntask {f}(type: Copy) {{\n    from 'src/{v}'\n    into \"$buildDir/{v}\"\n}}",
        "def map = [{v}: {n}, {v2}: '{t}']\nmap.each {{ key, value ->\n    println \"${{key}} = ${{value}}\"\n}}",
    ],
    "jl": [
        "function {f}(x::Vector{{Float64}}, n::Int={n})\n    result = zeros(n)\n    for i in 1:n\n        result[i] = sum(x .^ i)\n    end\n    return result\nend",
        "struct {F}\n    {v}::String\n    {v2}::Int64\nend\n\nBase.show(io::IO, p::{F}) = print(io, \"{F}(\", p.{v}, \")\")",
        "using LinearAlgebra, Statistics\n\nA = rand({n}, {n})\nb = A \\ ones({n})\nprintln(\"norm: \", norm(b), \" mean: \", mean(b))",
        "{v}s = [x^2 for x in 1:{n} if isodd(x)]\n@assert length({v}s) > 0 \"{t}\"\nfor (i, {v}) in enumerate({v}s)\n    @printf(\"%d => %d\\n\", i, {v})\nend",
        "module {F}s\nexport {f}\n\n{f}(a, b) = a * b + {n}\n\nend # module",
    ],
    "kt": [
        "data class {F}(val {v}: String, val {v2}: Int = {n})\n\nfun {f}({v}s: List<{F}>): Map<String, Int> =\n    {v}s.filter {{ it.{v2} > 0 }}.associate {{ it.{v} to it.{v2} }}",
        "class {F}ViewModel(private val repo: {F}Repository) : ViewModel() {{\n    private val _{v} = MutableLiveData<String>()\n    val {v}: LiveData<String> get() = _{v}\n\n    fun load() = viewModelScope.launch {{\n        _{v}.value = repo.fetch()\n    }}\n}}",
        "fun main() {{\n    val {v} = listOf(1, 2, {n})\n    {v}.forEachIndexed {{ i, x ->\n        println(\"$i: $x\")\n    }}\n    val name: String? = null\n    println(name ?: \"{t}\")\n}}",
        "object {F}Config {{\n    const val {V} = \"{v}\"\n    lateinit var {v2}: String\n}}\n\nsuspend fun {f}(): Result<Unit> = runCatching {{ delay({n}L) }}",
        "when ({v}) {{\n    is String -> println(\"text\")\n    in 1..{n} -> println(\"range\")\n    else -> throw IllegalStateException(\"{t}\")\n}}",
    ],
    "mm": [
        "#import <Foundation/Foundation.h>\n\n@interface {F} : NSObject\n@property (nonatomic, strong) NSString *{v};\n@property (nonatomic, assign) NSInteger {v2};\n- (void){f};\n@end",
        "@implementation {F}\n\n- (instancetype)init {{\n    self = [super init];\n    if (self) {{\n        _{v} = @\"{t}\";\n    }}\n    return self;\n}}\n\n@end",
        "- (void){f}:(NSString *){v} {{\n    NSLog(@\"%@ {t}\", {v});\n    [self.{v2}s addObject:{v}];\n    dispatch_async(dispatch_get_main_queue(), ^{{\n        [self.tableView reloadData];\n    }});\n}}",
        "NSArray<NSString *> *{v}s = @[@\"a\", @\"b\"];\nfor (NSString *{v} in {v}s) {{\n    if ([{v} isEqualToString:@\"{v2}\"]) {{\n        std::vector<int> values({n});\n    }}\n}}",
    ],
    "ml": [
        "let rec {f} = function\n  | [] -> 0\n  | x :: rest -> x + {f} rest\n\nlet () = Printf.printf \"%d\\n\" ({f} [1; 2; {n}])",
        "type {v} =\n  | {F} of int\n  | {F2} of string * float\n\nlet describe = function\n  | {F} n -> string_of_int n\n  | {F2} (s, _) -> s",
        "module {F} = struct\n  type t = {{ {v} : string; {v2} : int }}\n  let create {v} = {{ {v}; {v2} = {n} }}\nend",
        "let {f} {v} =\n  let open List in\n  {v} |> filter (fun x -> x > {n}) |> map (fun x -> x * 2)\n\nlet _ = print_endline \"{t}\"",
    ],
    "ps1": [
        "param(\n    [Parameter(Mandatory=$true)]\n    [string]${V},\n    [int]$Count = {n}\n)\n\n$ErrorActionPreference = 'Stop'\nWrite-Host \"{t}: ${V}\"",
        "function Get-{F} {{\n    [CmdletBinding()]\n    param([string]$Path)\n    Get-ChildItem -Path $Path -Filter *.log |\n        Where-Object {{ $_.Length -gt {n}KB }} |\n        Select-Object Name, Length\n}}",
        "try {{\n    $response = Invoke-RestMethod -Uri \"https://example.com/{v}\" -Method Get\n    $response.items | ForEach-Object {{ Write-Output $_.name }}\n}} catch {{\n    Write-Error \"{t}: $_\"\n}}",
        "if (-not (Test-Path $env:TEMP\\{v})) {{\n    New-Item -ItemType Directory -Path $env:TEMP\\{v} | Out-Null\n}}\nSet-Location $env:TEMP\\{v}\n${v} = @{{ Name = '{v2}'; Size = {n} }}",
    ],
    "r": [
        "{v} <- read.csv(\"{v}.csv\", stringsAsFactors = FALSE)\nsummary({v})\n{v}${v2} <- as.numeric({v}${v2})\nhist({v}${v2}, breaks = {n}, main = \"{t}\")",
        "{f} <- function(x, n = {n}) {{\n  if (length(x) == 0) stop(\"{t}\")\n  out <- vapply(seq_len(n), function(i) sum(x^i), numeric(1))\n  return(out)\n}}",
        "library(dplyr)\nlibrary(ggplot2)\n\n{v} %>%\n  filter({v2} > {n}) %>%\n  group_by(name) %>%\n  summarise(mean_{v2} = mean({v2}, na.rm = TRUE))",
        "model <- lm({v2} ~ {v}, data = df)\nprint(summary(model))\nggplot(df, aes(x = {v}, y = {v2})) +\n  geom_point() +\n  geom_smooth(method = \"lm\")",
        "for (i in 1:{n}) {{\n  {v}[i] <- i * 2\n}}\n{v}s <- c(1, 2, 3)\nnames({v}s) <- c(\"a\", \"b\", \"c\")\nprint(paste(\"{t}\", mean({v}s)))",
    ],
    "scala": [
        "case class {F}({v}: String, {v2}: Int = {n})\n\nobject {F} {{\n  def {f}(items: List[{F}]): Map[String, Int] =\n    items.filter(_.{v2} > 0).map(i => i.{v} -> i.{v2}).toMap\n}}",
        "def {f}(xs: Seq[Int]): Int = xs match {{\n  case Nil => 0\n  case head :: tail => head + {f}(tail)\n}}\n\nval result = {f}(List(1, 2, {n}))\nprintln(s\"{t}: $result\")",
        "trait {F}Service {{\n  def find(id: Long): Future[Option[{F}]]\n}}\n\nclass Default{F}Service(implicit ec: ExecutionContext) extends {F}Service {{\n  override def find(id: Long) = Future.successful(None)\n}}",
        "val {v}s = for {{\n  a <- 1 to {n}\n  b <- a to {n} if (a + b) % 2 == 0\n}} yield (a, b)\n{v}s.foreach {{ case (a, b) => println(s\"$a $b\") }}",
        "object Main extends App {{\n  lazy val {v}: Option[String] = sys.env.get(\"{V}\")\n  {v}.getOrElse(\"{t}\")\n}}",
    ],
    "swift": [
        "struct {F}: Codable {{\n    let {v}: String\n    var {v2}: Int = {n}\n}}\n\nfunc {f}(_ items: [{F}]) -> [String] {{\n    return items.filter {{ $0.{v2} > 0 }}.map {{ $0.{v} }}\n}}",
        "class {F}ViewController: UIViewController {{\n    @IBOutlet weak var {v}Label: UILabel!\n\n    override func viewDidLoad() {{\n        super.viewDidLoad()\n        {v}Label.text = \"{t}\"\n    }}\n}}",
        "guard let {v} = {v2}s.first else {{\n    print(\"{t}\")\n    return\n}}\nif let value = dictionary[\"{v}\"] as? Int {{\n    print(\"\\(value)\")\n}}",
        "enum {F}Error: Error {{\n    case notFound\n    case invalid(String)\n}}\n\nfunc {f}() async throws -> Data {{\n    let (data, _) = try await URLSession.shared.data(from: URL(string: \"https://example.com/{v}\")!)\n    return data\n}}",
        "var {v}s: [Int] = []\nfor i in 0..<{n} where i % 2 == 0 {{\n    {v}s.append(i)\n}}\nlet total = {v}s.reduce(0, +)",
    ],
    "vba": [
        "Sub {F}()\n    Dim ws As Worksheet\n    Dim i As Long\n    Set ws = ThisWorkbook.Sheets(\"{F2}\")\n    For i = 2 To ws.Cells(ws.Rows.Count, 1).End(xlUp).Row\n        ws.Cells(i, {d}).Value = ws.Cells(i, 1).Value * {n}\n    Next i\nEnd Sub",
        "Private Function {F}(ByVal {v} As String) As Boolean\n    If Len({v}) = 0 Then\n        {F} = False\n        Exit Function\n    End If\n    {F} = True\nEnd Function",
        "Option Explicit\n\nPublic Sub {F}()\n    On Error GoTo ErrHandler\n    MsgBox \"{t}\", vbInformation\n    Exit Sub\nErrHandler:\n    MsgBox Err.Description, vbCritical\nEnd Sub",
        "Dim rng As Range\nSet rng = Range(\"A1:C{n}\")\nWith rng\n    .Font.Bold = True\n    .Interior.Color = RGB(200, 200, {n})\nEnd With\nApplication.ScreenUpdating = True",
    ],
    "v": [
        "module {v} (\n    input wire clk,\n    input wire rst_n,\n    input wire [{d}:0] {v2},\n    output reg [{d}:0] q\n);\n    always @(posedge clk or negedge rst_n) begin\n        if (!rst_n) q <= 0;\n        else q <= {v2};\n    end\nendmodule",
        "reg [7:0] counter;\nalways @(posedge clk) begin\n    if (counter == 8'd{n})\n        counter <= 8'd0;\n    else\n        counter <= counter + 1'b1;\nend\nassign {v} = (counter > 8'd{d});",
        "module tb_{v};\n    reg clk = 0;\n    always #5 clk = ~clk;\n    initial begin\n        $dumpfile(\"{v}.vcd\");\n        $dumpvars(0, tb_{v});\n        #{n} $finish;\n    end\nendmodule",
        "wire [{d}:0] {v}_sum;\nassign {v}_sum = a + b;\ncase (state)\n    2'b00: next = 2'b01;\n    2'b01: next = 2'b10;\n    default: next = 2'b00;\nendcase",
        # Simulation: initial blocks, delays and system tasks, as test benches are written.
        "module tb_{v};\n  reg [{d}:0] {v2};\n  integer i;\n\n  initial\n    begin\n      {v2} = 0;\n      for (i = 0; i < {n}; i = i + 1)\n        begin\n          #10 {v2} = {v2} + 1;\n          $display(\"i=%0d {v2}=%b\", i, {v2});\n        end\n      $finish;\n    end\nendmodule",
        "`timescale 1ns / 1ps\n\nmodule {v}_tb;\n    reg clk, rst;\n    wire [{d}:0] out;\n\n    {v} uut (\n        .clk(clk),\n        .rst(rst),\n        .out(out)\n    );\n\n    initial clk = 0;\n    always #{d} clk = ~clk;\n\n    initial begin\n        rst = 1;\n        #20 rst = 0;\n        #{n2};\n        $stop;\n    end\nendmodule",
        "initial\n  $monitor(\"%t: a=%b b=%b {v}=%b\", $time, a, b, {v});\n\ninitial begin\n  a = 1'b0; b = 1'b0;\n  #5 a = 1'b1;\n  #5 b = 1'b1;\n  #5 a = 1'bx;\n  #5 b = 1'bz;\nend",
        "task {f};\n  input [{d}:0] data;\n  begin\n    @(posedge clk);\n    {v} <= data;\n    @(posedge clk);\n    if ({v2} !== data)\n      $display(\"ERROR: expected %h, got %h at %0t\", data, {v2}, $time);\n  end\nendtask",
        "function [{d}:0] {f};\n  input [{d}:0] a, b;\n  begin\n    {f} = (a > b) ? a - b : b - a;\n  end\nendfunction",
        "reg [7:0] mem [0:{n}];\ninteger k;\n\ninitial begin\n  $readmemh(\"{v}.hex\", mem);\n  for (k = 0; k < {d}; k = k + 1)\n    $display(\"mem[%0d] = %h\", k, mem[k]);\nend",
        "reg [15:0] {v};\nreg [3:0] nib;\n\ninitial begin\n  {v} = 16'hdead;\n  nib = 4'b10x1;\n  {v} = {{ {v}[7:0], {v}[15:8] }};\n  {v} = {{ 4{{nib}} }};\n  $display(\"{v}=%h nib=%b\", {v}, nib);\nend",
        "event {v}_done;\n\ninitial begin\n  fork\n    begin\n      repeat ({d}) @(posedge clk);\n      -> {v}_done;\n    end\n    begin\n      @({v}_done);\n      $display(\"{t} at %0t\", $time);\n    end\n  join\nend\n\ninitial forever #5 clk = !clk;",
        "module {v};\n  real {v2}, scale;\n  integer i, j;\n\n  initial\n    begin\n      {v2} = {d}.5;\n      scale = {v2} * 2.0;\n      i = $rtoi(scale);\n      j = -{n};\n      $display(\"%f %f %0d %0d\", {v2}, scale, i, j);\n      $finish(0);\n    end\nendmodule",
        "integer errors = 0;\nreg [{d}:0] a, b;\nwire [{d}+1:0] sum;\n\ninitial begin\n  repeat ({n}) begin\n    a = $random;\n    b = $random;\n    #1;\n    if (sum !== a + b) begin\n      errors = errors + 1;\n      $display(\"FAIL: %d + %d = %d\", a, b, sum);\n    end\n  end\n  if (errors == 0) $display(\"PASSED\");\n  $finish;\nend",
        "initial begin : {v}_loop\n  integer n;\n  n = 0;\n  while (n < {d}) begin\n    $write(\"%0d \", n);\n    n = n + 1;\n  end\n  $write(\"\\n\");\n  casez (op)\n    4'b1???: $strobe(\"high\");\n    4'b01??: $strobe(\"mid\");\n    default: $strobe(\"low\");\n  endcase\nend",
        # Design: parameters, generate, gate instances, state machines, the preprocessor.
        "module {v} #(parameter WIDTH = {n}, parameter DEPTH = 16) (\n  input  [WIDTH-1:0] d,\n  output [WIDTH-1:0] q\n);\n  genvar i;\n  generate\n    for (i = 0; i < WIDTH; i = i + 1) begin : g_{v2}\n      assign q[i] = ^d[i:0];\n    end\n  endgenerate\nendmodule",
        "module {v}(y, a, b, c);\n  output y;\n  input a, b, c;\n  wire w1, w2;\n\n  and g1 (w1, a, b);\n  or  g2 (w2, w1, c);\n  not g3 (y, w2);\nendmodule",
        "localparam IDLE = 2'd0, RUN = 2'd1, DONE = 2'd2;\nreg [1:0] state, next_state;\n\nalways @(*) begin\n  next_state = state;\n  case (state)\n    IDLE: if (start) next_state = RUN;\n    RUN:  if ({v}_count == {d}) next_state = DONE;\n    DONE: next_state = IDLE;\n    default: next_state = IDLE;\n  endcase\nend",
        "`define {V} {n}\n`ifdef SIMULATION\n  initial $display(\"{t}\");\n`else\n  assign {v} = `{V};\n`endif",
        "always @(posedge clk or posedge reset)\n  if (reset)\n    shift <= {{{d}{{1'b0}}}};\n  else\n    shift <= {{shift[{d}:0], din}};\n\n// {t}\nassign {v} = sel ? in1 : in0;   // 2:1 mux\n/* registered output */\nalways @(negedge clk) {v2} <= #1 {v};",
        "primitive {v}_udp (q, a, b);\n  output q;\n  input a, b;\n  table\n    0 0 : 0;\n    0 1 : 1;\n    1 0 : 1;\n    1 1 : 0;\n  endtable\nendprimitive",
    ],
    "xml": [
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LinearLayout xmlns:android=\"http://schemas.android.com/apk/res/android\"\n    android:layout_width=\"match_parent\"\n    android:layout_height=\"wrap_content\"\n    android:orientation=\"vertical\">\n\n    <TextView\n        android:id=\"@+id/{v}\"\n        android:layout_width=\"wrap_content\"\n        android:layout_height=\"wrap_content\"\n        android:text=\"{t}\" />\n</LinearLayout>",
        "<{v}_list>\n\t<{v}_entry\n\t\tcode=\"{V}\"\n\t\tnumber=\"{n2}\"\n\t\tname=\"{F}\" />\n\t<{v}_entry\n\t\tcode=\"{V}{d}\"\n\t\tnumber=\"{n}\"\n\t\tname=\"{F2}\"\n\t\tcomment=\"{t}\" />\n</{v}_list>",
        "<!-- {t} -->\n<{v} id=\"{n}\" enabled=\"true\">\n  <{v2}>{s}</{v2}>\n  <property name=\"{s2}\" value=\"{n2}\"/>\n  <items>\n    <item key=\"{s}\">{T}</item>\n    <item key=\"{s2}\"/>\n  </items>\n</{v}>",
        "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n  <xs:element name=\"{v}\">\n    <xs:complexType>\n      <xs:sequence>\n        <xs:element name=\"{v2}\" type=\"xs:string\" minOccurs=\"0\"/>\n      </xs:sequence>\n      <xs:attribute name=\"id\" type=\"xs:int\" use=\"required\"/>\n    </xs:complexType>\n  </xs:element>\n</xs:schema>",
    ],
    "f90": [
        "program {v}\n    implicit none\n    integer :: i\n    real(8) :: total = 0.0d0\n    do i = 1, {n}\n        total = total + real(i, 8)**2\n    end do\n    print *, 'total = ', total\nend program {v}",
        "module {v}_mod\n    implicit none\n    private\n    public :: {f}\ncontains\n    pure function {f}(x) result(y)\n        real, intent(in) :: x(:)\n        real :: y\n        y = sum(x) / size(x)\n    end function {f}\nend module {v}_mod",
        "subroutine {f}(n, a, b)\n    integer, intent(in) :: n\n    real, dimension(n), intent(inout) :: a\n    real, intent(in) :: b\n    where (a > b)\n        a = b\n    end where\nend subroutine {f}",
        "real, allocatable :: {v}(:,:)\nallocate({v}({n}, {n}))\n{v} = 0.0\nif (allocated({v})) then\n    write(*, '(A, I0)') '{t}', size({v})\n    deallocate({v})\nend if",
    ],
    "php": [
        "<?php\n\nnamespace App\\{F};\n\nclass {F}Controller\n{{\n    public function __construct(private {F}Repository ${v}) {{}}\n\n    public function show(int $id): array\n    {{\n        return $this->{v}->find($id) ?? [];\n    }}\n}}",
        "<?php\n${v} = $_GET['{v2}'] ?? '';\nif (empty(${v})) {{\n    echo json_encode(['error' => '{t}']);\n    exit;\n}}\nforeach (${v}s as $key => $value) {{\n    echo \"$key: $value\\n\";\n}}",
        "function {f}(array $items, int $limit = {n}): array\n{{\n    return array_slice(array_filter($items, fn($i) => $i['{v}'] > 0), 0, $limit);\n}}",
        "$pdo = new PDO('mysql:host=localhost;dbname={v}', 'root', '');\n$stmt = $pdo->prepare('SELECT * FROM {v}s WHERE id = ?');\n$stmt->execute([$id]);\n$row = $stmt->fetch(PDO::FETCH_ASSOC);",
    ],
    "js": [
        "const {v} = document.querySelector('#{v2}');\n{v}.addEventListener('click', async (event) => {{\n  event.preventDefault();\n  const response = await fetch('/api/{v2}', {{ method: 'POST' }});\n  console.log(await response.json());\n}});",
        "function {f}({v}, options = {{}}) {{\n  const {{ limit = {n} }} = options;\n  return {v}.filter((item) => item.{v2} > 0).slice(0, limit);\n}}\n\nmodule.exports = {{ {f} }};",
        "import {{ {f} }} from './{v}.js';\n\nexport default class {F} {{\n  constructor({v}) {{\n    this.{v} = {v};\n  }}\n\n  get {v2}() {{\n    return this.{v}.length;\n  }}\n}}",
        "const {v}s = [1, 2, {n}].map((x) => x * 2);\nlet total = 0;\nfor (const x of {v}s) {{\n  total += x;\n}}\nconsole.log(`{t}: ${{total}}`);",
        "app.get('/{v}/:id', (req, res) => {{\n  const {v} = db.find(req.params.id);\n  if (!{v}) return res.status(404).send('{t}');\n  res.json({v});\n}});",
    ],
    "css": [
        ".{v} {{\n  display: flex;\n  align-items: center;\n  padding: {d}px {n}px;\n  margin: 0 auto;\n  border-radius: {d}px;\n}}",
        ".{v}:hover,\n.{v}:focus {{\n  color: #{d}{d}{d};\n  background-color: rgba(0, 0, 0, 0.{d});\n  box-shadow: 0 1px {d}px rgba(0, 0, 0, 0.2);\n}}",
        "@media (max-width: {n}px) {{\n  .{v} {{\n    flex-direction: column;\n    width: 100%;\n  }}\n}}",
        "#{v} > li + li {{\n  border-top: 1px solid #eee;\n  font: {d}{d}px/1.5 sans-serif;\n}}\n\nbody {{\n  margin: 0;\n  font-family: system-ui, sans-serif;\n}}",
        ":root {{\n  --{v}: #{d}{d}{d}{d}{d}{d};\n  --{v2}-size: {d}rem;\n}}\n.{v2} {{ color: var(--{v}); font-size: var(--{v2}-size); }}",
    ],
    "py": [
        "def {f}({v}, {v2}=None):\n    if {v2} is None:\n        {v2} = []\n    for item in {v}:\n        {v2}.append(item * {n})\n    return {v2}",
        "import os\nimport sys\n\n\ndef main():\n    path = sys.argv[1] if len(sys.argv) > 1 else '.'\n    for name in os.listdir(path):\n        print(name)\n\n\nif __name__ == '__main__':\n    main()",
        "class {F}:\n    def __init__(self, {v}):\n        self.{v} = {v}\n\n    def __repr__(self):\n        return f\"{F}({{self.{v}!r}})\"",
        "with open('{v}.txt') as f:\n    lines = [line.strip() for line in f if line.strip()]\nprint(len(lines), '{t}')",
        "try:\n    {v} = int(input('{v}: '))\nexcept ValueError:\n    {v} = {n}\n{v2} = {{k: v for k, v in enumerate(range({v}))}}",
    ],
    "c": [
        "#include <stdio.h>\n#include <stdlib.h>\n\nint main(int argc, char **argv) {{\n    int *{v} = malloc(sizeof(int) * {n});\n    if ({v} == NULL) return 1;\n    printf(\"%d\\n\", argc);\n    free({v});\n    return 0;\n}}",
        "static int {f}(const char *{v}, size_t len) {{\n    int sum = 0;\n    for (size_t i = 0; i < len; i++) {{\n        sum += {v}[i];\n    }}\n    return sum;\n}}",
        "struct {v} {{\n    int id;\n    char name[{n}];\n    struct {v} *next;\n}};\n\ntypedef struct {v} {v}_t;",
        "FILE *fp = fopen(\"{v}.txt\", \"r\");\nif (!fp) {{\n    perror(\"fopen\");\n    exit(EXIT_FAILURE);\n}}\nchar buf[{n}];\nwhile (fgets(buf, sizeof buf, fp)) fputs(buf, stdout);\nfclose(fp);",
    ],
    "java": [
        "public class {F} {{\n    private final String {v};\n    private int {v2} = {n};\n\n    public {F}(String {v}) {{\n        this.{v} = {v};\n    }}\n\n    public String get{F2}() {{\n        return {v};\n    }}\n}}",
        "@RestController\n@RequestMapping(\"/{v}s\")\npublic class {F}Controller {{\n    @GetMapping(\"/{{id}}\")\n    public ResponseEntity<{F}> get(@PathVariable Long id) {{\n        return repository.findById(id).map(ResponseEntity::ok).orElse(ResponseEntity.notFound().build());\n    }}\n}}",
        "List<String> {v}s = items.stream()\n    .filter(i -> i.get{F2}() > {n})\n    .map({F}::getName)\n    .collect(Collectors.toList());\nSystem.out.println(\"{t}: \" + {v}s.size());",
        "public static void main(String[] args) throws IOException {{\n    try (BufferedReader reader = new BufferedReader(new FileReader(\"{v}.txt\"))) {{\n        String line;\n        while ((line = reader.readLine()) != null) {{\n            System.out.println(line);\n        }}\n    }}\n}}",
    ],
    "sql": [
        "SELECT {v}.id, {v}.name, COUNT({v2}.id) AS {v2}_count\nFROM {v}s {v}\nLEFT JOIN {v2}s {v2} ON {v2}.{v}_id = {v}.id\nWHERE {v}.created_at > '2023-01-01'\nGROUP BY {v}.id, {v}.name\nORDER BY {v2}_count DESC\nLIMIT {n};",
        "CREATE TABLE {v}s (\n    id SERIAL PRIMARY KEY,\n    name VARCHAR(255) NOT NULL,\n    {v2} INTEGER DEFAULT {n},\n    created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP\n);",
        "INSERT INTO {v}s (name, {v2}) VALUES ('{t}', {n});\nUPDATE {v}s SET {v2} = {v2} + 1 WHERE id = {n};\nDELETE FROM {v}s WHERE {v2} IS NULL;",
        "select * from {v} where {v2} in (select {v2} from {v}_archive where status = 'active') and price > {n};",
        "CREATE INDEX idx_{v}_{v2} ON {v}s ({v2});\nALTER TABLE {v}s ADD COLUMN {v2}_note TEXT;\nWITH recent AS (SELECT * FROM {v}s WHERE id > {n}) SELECT count(*) FROM recent;",
    ],
    "csv": [
        "id,name,{v},{v2}\n1,{s},{n},{n2}\n2,{s2},{n2},{n}\n3,{s},{n},{n}\n4,{s2},{n2},{n2}",
        "\"date\",\"{v}\",\"{v2}\",\"comment\"\n\"2024-01-0{d}\",{n},{n2},\"{t}\"\n\"2024-02-0{d}\",{n2},{n},\"{t}\"\n\"2024-03-0{d}\",{n},{n},\"\"",
        "{v};{v2};total\n{n};{n2};{n}\n{n2};{n};{n2}\n{n};{n};{n2}",
    ],
    "toml": [
        "[package]\nname = \"{v}\"\nversion = \"0.{d}.0\"\nedition = \"2021\"\n\n[dependencies]\nserde = {{ version = \"1.0\", features = [\"derive\"] }}\n{v2} = \"0.{d}\"",
        "[tool.{v}]\nline-length = {n}\ntarget-version = [\"py311\"]\n\n[tool.{v2}.settings]\nenabled = true\npaths = [\"src\", \"tests\"]",
        "title = \"{t}\"\n\n[server]\nhost = \"127.0.0.1\"\nport = {port}\n\n[[{v}s]]\nname = \"{s}\"\nweight = {n}",
    ],
    "ini": [
        "[{v}]\n{v2} = {n}\nname = {s}\nenabled = true\n\n[{v2}]\npath = /var/lib/{v}\ntimeout = {n}",
        "; {t}\n[Settings]\n{V}={n}\nLanguage=en\n[Window]\nWidth={n}\nHeight={n2}",
        "[Unit]\nDescription={t}\nAfter=network.target\n\n[Service]\nExecStart=/usr/bin/{v} --port {port}\nRestart=always\n\n[Install]\nWantedBy=multi-user.target",
    ],
}


def _name(rng, style):
    a, b = rng.sample(WORDS, 2)
    if style == "snake":
        return f"{a}_{b}" if rng.random() < 0.5 else a
    if style == "camel":
        return a + b.capitalize() if rng.random() < 0.5 else a
    if style == "pascal":
        return a.capitalize() + b.capitalize()
    return a.upper() if rng.random() < 0.5 else f"{a}_{b}".upper()


def _fill(block, rng, label):
    style = "snake" if label in ("ex", "ml", "r", "jl", "asm", "v", "sql") else "camel"
    values = {
        "f": _name(rng, style), "v": _name(rng, style), "v2": _name(rng, style),
        "F": _name(rng, "pascal"), "F2": _name(rng, "pascal"), "V": _name(rng, "upper"),
        "n": str(rng.choice((2, 3, 5, 8, 10, 16, 42, 100, 255, 1000))), "n2": str(rng.randint(0, 9999)),
        "d": str(rng.randint(1, 9)), "port": str(rng.choice((80, 3000, 5000, 8080, 8443))),
        "s": rng.choice(WORDS), "s2": rng.choice(WORDS), "t": rng.choice(TEXTS), "T": rng.choice(TEXTS).upper(),
    }
    return block.format(**values)


def generate(label: str, count: int, seed: int) -> list[str]:
    """`count` samples of one label (empty when the label has no blocks here)."""
    blocks = BLOCKS.get(label)
    if not blocks:
        return []
    rng = random.Random(f"{seed}-{label}")
    out = []
    for _ in range(count):
        chosen = [rng.choice(blocks) for _ in range(rng.choice((1, 1, 2, 3, 4)))]
        out.append("\n\n".join(_fill(b, rng, label) for b in chosen))
    return out


def labels() -> list[str]:
    return sorted(BLOCKS)


# Ensure every block formats (a stray brace shows up here, not in the middle of a training run).
for _label, _blocks in BLOCKS.items():
    for _b in _blocks:
        _fill(_b, random.Random(0), _label)
del _label, _blocks, _b
