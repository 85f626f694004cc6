#!/usr/bin/env python3
"""Writes the codeless UI layout schema plug-in "tavikUI" (plugInfo.json and
generatedSchema.usda beside this script, in tavikUI/). OpenUSD's usdGenSchema
is not available here, so this script is the schema's source: edit the tables
below and run it again; the build only copies the written files.

Every component type gets the attributes that the component builder reads for
every node, plus its own; the fallbacks are the builder's defaults, so an
attribute reads the same whether the schema is registered or not.
"""
import json
import pathlib

OUT = pathlib.Path(__file__).resolve().parent / "tavikUI"
Z2="(0, 0)"; Z4="(0, 0, 0, 0)"; W4="(1, 1, 1, 1)"
common = [
 ("float2","anchorMin",Z2,"Near corner of the component's rectangle as fractions of the parent rectangle."),
 ("float2","anchorMax",Z2,"Far corner of the component's rectangle as fractions of the parent rectangle."),
 ("float2","offsetMin",Z2,"Pixels added to the near corner."),
 ("float2","offsetMax",Z2,"Pixels added to the far corner."),
 ("float2","preferredSize",Z2,"Width and height asked for in a row or column."),
 ("bool","fillWidth","false","In a row: share the width left over by the other children."),
 ("bool","fillHeight","false","In a column: share the height left over by the other children."),
 ("float","z","0","Paint order among siblings; 1 or more paints in the overlay layer."),
 ("bool","visible","true","Whether the component is shown."),
 ("token","command",'""',"Panel command run by a click on the component."),
 ("token","commandArgument",'""',"Argument token handed to the command."),
 ("color4f","color",Z4,"Fill or text colour; not drawn when alpha is not above 0."),
 ("color4f","borderColor",Z4,"Colour of the border."),
 ("float","borderWidth","0","Width of the border."),
 ("color4f","hoverColor",Z4,"Colour under the cursor."),
 ("color4f","disabledColor",Z4,"Text colour while the component is not enabled."),
 ("string","label",'""',"Text of the component."),
 ("float","fontSize","13","Text size in logical pixels."),
 ("token","font",'""',"The value mono selects the monospace font; any other value the regular font."),
 ("token","alignment",'"left"',"Horizontal text alignment.",["left","center","right"]),
 ("token","elide",'"right"',"What text wider than the rectangle does.",["right","left","none","hide"]),
 ("float","spacing","0","Gap between children."),
 ("float4","padding",Z4,"Inner padding: left, top, right, bottom."),
 ("bool","enabled","true","Whether the component reacts to input."),
]
specific = {
 "Button": [("asset","icon",None,"Image of the button.")],
 "Checkbox": [("bool","checked","false","State of the check box.")],
 "ColumnLayout": [],
 "Component": [],
 "ContextMenu": [],
 "DropdownButton": [("asset","icon",None,"Image of the button."),
                    ("string[]","options",None,"Entries of the drop-down list."),
                    ("token","optionsSource",'""',"Named source of the entries; panelTypes lists the panel types, any other name the rows of the panel model of that name."),
                    ("token","optionsField",'"title"',"With a model as the source: the row field that names an entry."),
                    ("float","popupWidth","0","Width of the list, not below the button's; a wider list ends at the button's right edge.")],
 "ExpandToggle": [("bool","expanded","false","Expanded state."),
                  ("string","expandedText",'"v"',"Text while expanded."),
                  ("string","collapsedText",'">"',"Text while collapsed."),
                  ("asset","expandedIcon",None,"Image while expanded."),
                  ("asset","collapsedIcon",None,"Image while collapsed.")],
 "Header": [],
 "Label": [("string","text",'""',"Text of the label.")],
 "MenuItem": [],
 "Panel": [("string","displayName",'""',"On a panel template: the panel type's name in menus and the panel's title."),
           ("int","menuOrder","0","On a panel template: sort key of the panel type in menus.")],
 "Rectangle": [],
 "Repeater": [("token","orientation",'"horizontal"',"Direction of the rows.",["horizontal","vertical"]),
              ("token","followField",'""',"A bool row field: the rows move back until the first row where it is true ends inside the repeater.")],
 "RowLayout": [],
 "SearchField": [],
 "Slider": [("double","minimum","0","Lower bound."),("double","maximum","1","Upper bound."),("double","value","0","Current value.")],
 "TableColumn": [("float","width","0","Column width; negative values count as 0."),
                 ("bool","indentByDepth","false","Cells are indented by the row's depth."),
                 ("bool","selectsRow","true","A click in a cell that hits no command activates the row."),
                 ("token","headerAlignment",'"left"',"Alignment of the column header text.",["left","center","right"])],
 "TextField": [("string","placeholder",'""',"Reserved; nothing reads it yet.")],
 "TreeView": [("float","rowHeight","22","Row height; values not above 1 count as 1."),
              ("float","indentation","14","Indentation per depth level."),
              ("float","minIndentedWidth","64","Width an indented cell keeps at least."),
              ("float","scrollSpeed","20","Scroll distance per wheel step."),
              ("bool","showColumnHeader","true","Draw the column header row."),
              ("float","headerFontSize","13","Column header text size."),
              ("color4f","headerColor",W4,"Column header background."),
              ("color4f","headerTextColor",W4,"Column header text colour."),
              ("color4f","dividerColor",W4,"Column divider colour."),
              ("color4f","selectedColor",W4,"Row colour of a selected row."),
              ("color4f","searchMatchColor",W4,"Row colour of a search match."),
              ("color4f","activeSearchMatchColor",W4,"Row colour of the current search match."),
              ("bool","followTail","false","A list scrolled to its end stays there while rows are added.")],
}
docs = {
 "Button":"Push button; a click runs the component's command.",
 "Checkbox":"Check box; its state is checked.",
 "ColumnLayout":"Stacks its children top to bottom.",
 "Component":"Generic element with only the common attributes.",
 "ContextMenu":"Container of the panel's context-menu entries; never painted.",
 "DropdownButton":"Drop-down button; entries from options or optionsSource.",
 "ExpandToggle":"Expand/collapse marker.",
 "Header":"Header band of a panel, painted like a Rectangle.",
 "Label":"Single line of text from text.",
 "MenuItem":"Context-menu entry from label, command and enabled.",
 "Panel":"Every panel prim: the templates under /Templates and the slots under /Layout.",
 "Rectangle":"Filled rectangle with optional border.",
 "Repeater":"Repeats its children once per row of the panel model named by its name.",
 "RowLayout":"Places its children left to right.",
 "SearchField":"Where the panel's search bar is laid out and drawn.",
 "Slider":"Slider over minimum .. maximum with value.",
 "TableColumn":"One column of a TreeView; its children are the cell template.",
 "TextField":"Recognised name without a widget yet.",
 "TreeView":"Virtualised list or tree of model rows with an optional column header.",
}
def attrs_for(t):
    out=[]
    for a in common:
        if t=="Label" and a[1]=="label": continue
        if t=="TreeView" and a[1]=="hoverColor":
            a=("color4f","hoverColor",W4,"Row colour under the cursor.")
        out.append(a)
    out += specific[t]
    return out
lines=['''#usda 1.0
(
    "The UI layout schema of TavikZuro: one concrete typed schema per component type, each listing all its attributes with their fallbacks. Written by editor/usd/generate_tavikUI.py; there is no code library (codeless schema plug-in)."
)
''']
for t in sorted(specific):
    lines.append(f'class {t} "{t}" (\n    doc = "{docs[t]}"\n)\n{{')
    for a in attrs_for(t):
        typ,name,fb,doc=a[:4]
        allowed=a[4] if len(a)>4 else None
        head=f"    {typ} {name}" + (f" = {fb}" if fb is not None else "")
        meta=[]
        if allowed: meta.append("allowedTokens = [" + ", ".join(f'"{x}"' for x in allowed) + "]")
        meta.append(f'doc = "{doc}"')
        lines.append(head+" (\n" + "\n".join("        "+m for m in meta) + "\n    )")
    lines.append("}\n")
(OUT / 'generatedSchema.usda').open('w').write("\n".join(lines))
types={}
for t in sorted(specific):
    types["TavikUI"+t]={"alias":{"UsdSchemaBase":t},"autoGenerated":True,"bases":["UsdTyped"],"schemaIdentifier":t,"schemaKind":"concreteTyped"}
plug={"Plugins":[{"Info":{"Types":types},"LibraryPath":"","Name":"tavikUI","ResourcePath":".","Root":".","Type":"resource"}]}
text=json.dumps(plug,indent=4,sort_keys=True)
(OUT / 'plugInfo.json').open('w').write("# The UI layout schema plug-in, written by editor/usd/generate_tavikUI.py.\n"+text+"\n")
