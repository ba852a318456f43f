#pragma once
// The Strategies page of the "Configure Alerts" dialog: the tree of ready-made strategies
// from the server's reply, the marker on the strategy that is current with the settings
// being edited, and the description and icons of the selected strategy. The dialog owns
// it; its widgets are children of the page.
#include <memory>
#include <string>
#include <vector>

#include "alert_data/XmlNode.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TConfigureAlertsForm;
class TIconBox;

struct TStrategyInfo {
  std::string Description;
  IXmlNodePtr Config;  // the entry's CONFIG child; null when it has none
  bool UserMustModify = false;
};

class TConfigStrategyTree {
public:
  // Folders nested deeper than this show their node without their contents (reported once
  // a reply), so that neither building nor freeing the tree recurses without bound.
  static constexpr int kMaxStrategyDepth = 64;

  // Builds the page's widgets inside `page`.
  TConfigStrategyTree(TConfigureAlertsForm& form, QWidget* page);
  TConfigStrategyTree(const TConfigStrategyTree&) = delete;
  TConfigStrategyTree& operator=(const TConfigStrategyTree&) = delete;

  // Rebuilds the tree from a STRATEGIES element (null: an empty tree) and loads the
  // settings of the entry marked current (none, or no element: every control cleared).
  void LoadStrategies(const IXmlNodePtr& strategies);
  // Empties the tree and frees the entries' information.
  void Clear();
  void MarkCurrentStrategy(QTreeWidgetItem* node);
  void UnmarkCurrentStrategy();
  void UpdateLoadSettingsButton();
  void ShowStrategy(const TStrategyInfo& info);
  void ShowNoStrategy();
  void StrategyTreeViewChange();
  void StrategyTreeViewDblClick();
  void LoadSettingsButtonClick();
  // Milliseconds between a selection change and its display (90; 0 shows it at once).
  void SetChangeDelay(int ms) { changeDelayMs_ = ms; }

  // The image index a tree node shows (0 to 6).
  static int NodeImage(const QTreeWidgetItem* node);
  const TStrategyInfo* NodeInfo(const QTreeWidgetItem* node) const;

  QTreeWidget* TreeView() const { return treeView_; }
  QPushButton* LoadSettingsButton() const { return loadSettingsButton_; }
  QLabel* DescriptionLabel() const { return descriptionLabel_; }
  QWidget* CurrentIconsPanel() const { return currentIconsPanel_; }
  QTreeWidgetItem* CurrentNode() const { return currentNode_; }

private:
  void BuildDescriptionArea(QWidget* page);
  void LayOutPage(QWidget* page);
  void AddStrategyNodes(const IXmlNodePtr& element, QTreeWidgetItem*& current);
  QTreeWidgetItem* AddStrategyNode(const IXmlNodePtr& entry, QTreeWidgetItem* parent, QTreeWidgetItem*& current);
  static bool IsFolder(const IXmlNodePtr& entry);
  void SetNodeImage(QTreeWidgetItem* node, int image);
  void StartChangeTimer();
  TIconBox* NextIconBox(int& n);

  TConfigureAlertsForm& form_;
  std::vector<std::unique_ptr<TStrategyInfo>> strategies_;
  QTreeWidgetItem* currentNode_ = nullptr;
  int currentNodeImage_ = 0;
  int changeDelayMs_ = 90;
  QTimer* changeTimer_ = nullptr;
  QTreeWidget* treeView_ = nullptr;
  QPushButton* loadSettingsButton_ = nullptr;
  QScrollArea* descriptionScrollBox_ = nullptr;
  QLabel* descriptionLabel_ = nullptr;
  QWidget* currentIconsPanel_ = nullptr;
};
